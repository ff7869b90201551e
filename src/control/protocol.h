#pragma once

// The control protocol's envelope: which data channel carries a host message,
// compact JSON sending, acknowledgements and the small answers the dispatcher
// builds itself.

#include <cstdint>
#include <memory>
#include <optional>

#include "base/json.h"
#include "platform/webrtc.h"

namespace vq {

struct SessionState;

using ChannelPtr = std::shared_ptr<webrtc::DataChannel>;

// Which channel a host message travels on. "Held" means the host has a channel
// object of that label; "open" that its ready state is open.
enum class ChannelRule {
  Reply,         // control_reliable when held (any state), else the request's channel
  Same,          // the request's channel
  Fast,          // control when held and open, else control_reliable when held and open
  Shape,         // control when held, else control_reliable when held; only if that one is open
  State,         // control_reliable when held and open, else control when held and open
  ReliableOpen,  // control_reliable when held and open
  ControlHeld,   // control when held (any state)
};

// The channel to use, or null when the message is not to be sent. `request` is
// the channel the request came in on (null when the message answers nothing).
ChannelPtr channelFor(ChannelRule rule, const ChannelPtr& controlDC, const ChannelPtr& controlReliableDC,
                      const ChannelPtr& request);
ChannelPtr channelFor(ChannelRule rule, const SessionState& state, const ChannelPtr& request);

// Serialises `message` compactly and sends it as one text message. Returns false
// (and sends nothing) when there is no channel or the value cannot be serialised.
bool sendJson(const ChannelPtr& channel, const Json& message);
// Sends by rule: channelFor, then sendJson.
bool sendByRule(ChannelRule rule, const SessionState& state, const ChannelPtr& request, const Json& message);

// {"type":"ack"} plus "req" echoed unchanged (null included) when `req` is not
// null. Sent on `channel` whatever its state.
bool sendAck(const ChannelPtr& channel, const Json* req);

Json makePong(int64_t t0, int64_t hostNow);

// The "ptr" echo of a "mouseMove". `x` and `y` are the request's values,
// copied as received. The latency members are present only when the request had
// a numeric "timestamp".
struct PointerLatency {
  double hostTimestampMs = 0;     // when handling began
  double processLatencyMs = 0;    // time spent injecting
};
Json makePointerEcho(const Json& x, const Json& y, std::optional<double> requestTimestampMs,
                     const PointerLatency& latency);

}  // namespace vq
