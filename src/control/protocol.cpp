#include "control/protocol.h"

#include "session/session_state.h"

namespace vq {

namespace {
bool isOpen(const ChannelPtr& c) { return c && c->state() == webrtc::DataChannelState::Open; }
}  // namespace

ChannelPtr channelFor(ChannelRule rule, const ChannelPtr& control, const ChannelPtr& reliable,
                      const ChannelPtr& request) {
  switch (rule) {
    case ChannelRule::Reply:
      return reliable ? reliable : request;
    case ChannelRule::Same:
      return request;
    case ChannelRule::Fast:
      if (isOpen(control)) return control;
      if (isOpen(reliable)) return reliable;
      return nullptr;
    case ChannelRule::Shape: {
      const ChannelPtr& held = control ? control : reliable;
      return isOpen(held) ? held : nullptr;
    }
    case ChannelRule::State:
      if (isOpen(reliable)) return reliable;
      if (isOpen(control)) return control;
      return nullptr;
    case ChannelRule::ReliableOpen:
      return isOpen(reliable) ? reliable : nullptr;
    case ChannelRule::ControlHeld:
      return control;
  }
  return nullptr;
}

ChannelPtr channelFor(ChannelRule rule, const SessionState& state, const ChannelPtr& request) {
  return channelFor(rule, state.controlDC, state.controlReliableDC, request);
}

bool sendJson(const ChannelPtr& channel, const Json& message) {
  if (!channel) return false;
  std::optional<std::string> text = toCompactJson(message);
  if (!text) return false;
  channel->send(webrtc::DataBuffer{std::move(*text), false});
  return true;
}

bool sendByRule(ChannelRule rule, const SessionState& state, const ChannelPtr& request, const Json& message) {
  return sendJson(channelFor(rule, state, request), message);
}

bool sendAck(const ChannelPtr& channel, const Json* req) {
  Json ack = {{"type", "ack"}};
  if (req) ack["req"] = *req;
  return sendJson(channel, ack);
}

Json makePong(int64_t t0, int64_t hostNow) { return {{"type", "pong"}, {"t0", t0}, {"hostNow", hostNow}}; }

Json makePointerEcho(const Json& x, const Json& y, std::optional<double> requestTimestampMs,
                     const PointerLatency& latency) {
  Json echo = {{"type", "ptr"}, {"x", x}, {"y", y}};
  if (requestTimestampMs) {
    echo["inputLatency"] = latency.hostTimestampMs - *requestTimestampMs;
    echo["processLatency"] = latency.processLatencyMs;
    echo["hostTimestamp"] = latency.hostTimestampMs;
  }
  return echo;
}

}  // namespace vq
