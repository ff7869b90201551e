#include "session/data_channels.h"

#include <string>

#include "base/json.h"
#include "base/log.h"
#include "base/timer.h"

namespace vq {

using webrtc::DataChannelState;

DataChannels::DataChannels(SessionState& state, SessionOps& ops, Executor& strand, Screens& screens)
    : state_(state), ops_(ops), strand_(strand), screens_(screens) {}

void DataChannels::createOrRefreshDataChannels() {
  VQ_DCHECK_ON(strand_);
  if (!state_.pc) return;
  refresh(state_.controlDC, kControl);
  refresh(state_.controlReliableDC, kControlReliable);
}

void DataChannels::refresh(std::shared_ptr<webrtc::DataChannel>& field, const char* label) {
  if (field && field->state() != DataChannelState::Closed) return;
  if (field) {
    field->close();
    field.reset();
  }
  const bool reliable = std::string(label) == kControlReliable;
  webrtc::DataChannelInit init;
  init.ordered = reliable;
  if (!reliable) init.maxPacketLifeTimeMs = 70;
  auto channel = state_.pc->createDataChannel(label, init);
  if (!channel) {
    logLine(std::string("[dc] failed to create datachannel ") + label);
    return;
  }
  field = channel;
  logLine("[dc] created label=" + channel->label() +
          (reliable ? " (reliable)" : " (unordered,maxPacketLifeTime=70ms)"));
}

bool DataChannels::firstReport(const std::shared_ptr<webrtc::DataChannel>& channel, DataChannelState state) {
  for (auto it = seen_.begin(); it != seen_.end();) {
    if (it->second.channel.expired())
      it = seen_.erase(it);
    else
      ++it;
  }
  auto [it, inserted] = seen_.try_emplace(channel.get(), Seen{channel, state});
  if (inserted) return true;
  if (it->second.state == state) return false;
  it->second.state = state;
  return true;
}

void DataChannels::onDataChannelStateChange(const std::shared_ptr<webrtc::DataChannel>& channel) {
  VQ_DCHECK_ON(strand_);
  if (!channel) return;
  const DataChannelState state = channel->state();
  logLine("[dc] state=" + std::to_string(static_cast<int>(state)) + " label=" + channel->label());
  if (!firstReport(channel, state)) return;
  if (state == DataChannelState::Open) onOpen(channel);
  if (state == DataChannelState::Closed) onClosed(channel);
}

void DataChannels::onOpen(const std::shared_ptr<webrtc::DataChannel>& channel) {
  if (channel->label() == kControlReliable) {
    sendDisplayInfo(channel);
    ops_.sendHostStats(channel);
    ops_.startCursorMonitoring();
  }
  if (state_.hostStatsTimer) state_.hostStatsTimer->cancel();
  std::weak_ptr<void> alive = alive_;
  state_.hostStatsTimer = Timer::repeating(strand_, kStatsInterval, kStatsInterval, [this, alive] {
    if (alive.expired()) return;
    auto reliable = state_.controlReliableDC;
    if (reliable && reliable->state() == DataChannelState::Open) ops_.sendHostStats(reliable);
  });
}

void DataChannels::onClosed(const std::shared_ptr<webrtc::DataChannel>& channel) {
  if (state_.hostStatsTimer) state_.hostStatsTimer->cancel();
  state_.hostStatsTimer.reset();
  const std::string label = channel->label();
  if (label == kControlReliable) ops_.stopCursorMonitoring();
  if (label != kControl && label != kControlReliable) return;
  state_.controlEnabled = false;
  state_.controlAuthed = false;
  logLine("[control] reset state on channel close");
  // The field of the label is cleared whichever channel it holds: after a
  // rebuild the old connection's channels report closed late, and a further
  // pair with a further offer follows.
  (label == kControl ? state_.controlDC : state_.controlReliableDC).reset();
  createOrRefreshDataChannels();
  ops_.makeOffer();
}

void DataChannels::sendDisplayInfo(const std::shared_ptr<webrtc::DataChannel>& channel) {
  VQ_DCHECK_ON(strand_);
  if (!channel) return;
  Json message{{"type", "display_info"},
               {"count", static_cast<int64_t>(screens_.screens().size())},
               {"current", state_.displayIndexUsed}};
  if (auto text = toCompactJson(message)) channel->send(webrtc::DataBuffer{*text, false});
}

}  // namespace vq
