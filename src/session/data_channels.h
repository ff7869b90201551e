#pragma once

#include <map>
#include <memory>

#include "base/executor.h"
#include "platform/screens.h"
#include "platform/webrtc.h"
#include "session/session_ops.h"
#include "session/session_state.h"

namespace vq {

// The two data channels the host creates on its peer connection: "control"
// (unordered, 70 ms packet lifetime) and "control_reliable" (ordered,
// reliable); what starts when one opens and what is reset when one closes.
// Strand-confined.
class DataChannels {
public:
  static constexpr const char* kControl = "control";
  static constexpr const char* kControlReliable = "control_reliable";
  static constexpr MonoNs kStatsInterval = std::chrono::milliseconds(250);

  DataChannels(SessionState& state, SessionOps& ops, Executor& strand, Screens& screens);

  // Keeps each channel that is not closed; creates the missing or closed ones.
  void createOrRefreshDataChannels();
  void onDataChannelStateChange(const std::shared_ptr<webrtc::DataChannel>& channel);
  // {"type":"display_info","count":screens,"current":displayIndexUsed}.
  void sendDisplayInfo(const std::shared_ptr<webrtc::DataChannel>& channel);

private:
  void refresh(std::shared_ptr<webrtc::DataChannel>& field, const char* label);
  void onOpen(const std::shared_ptr<webrtc::DataChannel>& channel);
  void onClosed(const std::shared_ptr<webrtc::DataChannel>& channel);
  // False when this state was already handled for this channel object (a report
  // read after the channel had moved on repeats the state that follows).
  bool firstReport(const std::shared_ptr<webrtc::DataChannel>& channel, webrtc::DataChannelState state);

  SessionState& state_;
  SessionOps& ops_;
  Executor& strand_;
  Screens& screens_;
  struct Seen {
    std::weak_ptr<webrtc::DataChannel> channel;
    webrtc::DataChannelState state;
  };
  std::map<const webrtc::DataChannel*, Seen> seen_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace vq
