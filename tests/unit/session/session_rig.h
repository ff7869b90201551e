#pragma once

// Shared set-up of the session component tests: a virtual-clock strand, the
// fake WebRTC stack, a map environment, scripted screens, the session state, a
// recording SessionOps, and the log lines and signalling messages produced.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/environment.h"
#include "base/json.h"
#include "base/log.h"
#include "fakes/fake_screens.h"
#include "fakes/fake_session_ops.h"
#include "fakes/fake_webrtc.h"
#include "fakes/manual_executor.h"
#include "session/session_state.h"

namespace vq::testing {

// Collects log lines while alive.
struct LogCapture {
  std::vector<std::string> lines;
  LogCapture() {
    setLogSink([this](std::string_view l) { lines.emplace_back(l); });
  }
  ~LogCapture() { setLogSink({}); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  bool has(std::string_view line) const {
    for (const auto& l : lines)
      if (l == line) return true;
    return false;
  }
  int count(std::string_view prefix) const {
    int n = 0;
    for (const auto& l : lines) n += l.starts_with(prefix);
    return n;
  }
};

// A delegate that forwards each event to a test-chosen handler.
struct RoutingDelegate final : webrtc::PeerConnectionDelegate {
  std::function<void(webrtc::IceConnectionState)> ice;
  std::function<void(const webrtc::IceCandidate&)> candidate;
  std::function<void(const std::shared_ptr<webrtc::DataChannel>&)> channelState;
  std::function<void(const std::shared_ptr<webrtc::DataChannel>&, const webrtc::DataBuffer&)> message;

  void onSignalingStateChange(webrtc::SignalingState) override {}
  void onIceConnectionStateChange(webrtc::IceConnectionState s) override {
    if (ice) ice(s);
  }
  void onIceCandidate(const webrtc::IceCandidate& c) override {
    if (candidate) candidate(c);
  }
  void onDataChannelStateChange(const std::shared_ptr<webrtc::DataChannel>& c) override {
    if (channelState) channelState(c);
  }
  void onDataChannelMessage(const std::shared_ptr<webrtc::DataChannel>& c, const webrtc::DataBuffer& b) override {
    if (message) message(c, b);
  }
};

struct SessionRig {
  ManualClock clock;
  ManualExecutor strand{clock};
  FakePeerConnectionFactory factory{strand};
  MapEnvironment env;
  FakeScreens screens;
  SessionState state;
  FakeSessionOps ops;
  LogCapture log;
  std::vector<Json> sent;  // signalling messages
  std::shared_ptr<RoutingDelegate> delegate = std::make_shared<RoutingDelegate>();

  std::function<void(const Json&)> sender() {
    return [this](const Json& m) { sent.push_back(m); };
  }

  // Runs `f` as a task of the strand, then everything it caused that is due.
  template <typename F>
  void run(F f) {
    strand.post(std::move(f));
    strand.runUntilIdle();
  }
  void advanceMs(int64_t ms) { strand.advance(std::chrono::milliseconds(ms)); }

  // A connection made directly (not through the code under test), stored in `pc`.
  std::shared_ptr<FakePeerConnection> makePc() {
    state.pc = factory.createPeerConnection({}, delegate);
    return factory.lastPeerConnection();
  }
  std::shared_ptr<FakePeerConnection> pc() const { return factory.lastPeerConnection(); }

  std::vector<std::string> sentTypes() const {
    std::vector<std::string> out;
    for (const auto& m : sent) out.push_back(m.value("type", ""));
    return out;
  }
};

}  // namespace vq::testing
