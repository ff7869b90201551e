#pragma once

// A data channel for the control tests: a label, a settable state, and the
// messages sent on it (recorded whatever the state, so that tests can also see
// what was handed to a channel that would drop it).

#include <string>
#include <vector>

#include "base/json.h"
#include "platform/webrtc.h"

namespace vq::control_test {

class RecordingChannel final : public webrtc::DataChannel {
public:
  explicit RecordingChannel(std::string label, webrtc::DataChannelState state = webrtc::DataChannelState::Open)
      : label_(std::move(label)), state_(state) {}

  std::string label() const override { return label_; }
  webrtc::DataChannelState state() const override { return state_; }
  void send(const webrtc::DataBuffer& buffer) override { sent.push_back(buffer); }
  void close() override { state_ = webrtc::DataChannelState::Closed; }

  void setState(webrtc::DataChannelState s) { state_ = s; }

  // The text messages sent, parsed.
  std::vector<Json> messages() const {
    std::vector<Json> out;
    for (const auto& b : sent) {
      if (!b.binary) out.push_back(Json::parse(b.data, nullptr, false));
    }
    return out;
  }
  std::vector<std::string> types() const {
    std::vector<std::string> out;
    for (const auto& m : messages()) out.push_back(m.value("type", std::string("?")));
    return out;
  }

  std::vector<webrtc::DataBuffer> sent;

private:
  std::string label_;
  webrtc::DataChannelState state_;
};

}  // namespace vq::control_test
