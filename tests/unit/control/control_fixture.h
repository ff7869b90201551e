#pragma once

// A dispatcher wired to fakes: a manual strand, background and file queue on
// one virtual clock, recording channels, recording session operations, scripted
// screens and a recording input sink. Messages are delivered on the strand.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/log.h"
#include "control/dispatcher.h"
#include "control/protocol.h"
#include "unit/control/recording_channel.h"
#include "fakes/fake_app_info.h"
#include "fakes/fake_input_sink.h"
#include "fakes/fake_random.h"
#include "fakes/fake_screens.h"
#include "fakes/fake_session_ops.h"
#include "fakes/fake_webrtc.h"
#include "fakes/fake_websocket.h"
#include "fakes/manual_executor.h"
#include "platform/screen_capturer.h"

namespace vq::control_test {

class NoCapturers final : public ScreenCapturerFactory {
public:
  std::unique_ptr<ScreenCapturer> create(const CaptureConfig&, std::shared_ptr<ScreenCapturer::Delegate>) override {
    return nullptr;
  }
};

class ControlFixture : public ::testing::Test {
protected:
  ControlFixture() {
    previousSink_ = setLogSink([this](std::string_view l) { logs.emplace_back(l); });
    state.roomId = "0123456789abcdef";
    state.fileQueue = fileQueue;
    state.controlDC = control;
    state.controlReliableDC = reliable;
    screens.addScreen({0, 0, 1000, 500}, 1);
  }
  ~ControlFixture() override { setLogSink(previousSink_); }

  // Lazily built so that a test can set the environment first.
  ControlDispatcher& dispatcher() {
    if (!dispatcher_) {
      dispatcher_ = std::make_unique<ControlDispatcher>(state, ops, ports, input);
      onStrand([&] { dispatcher_->initPIN(); });
    }
    return *dispatcher_;
  }
  void destroyDispatcher() { dispatcher_.reset(); }

  template <typename F>
  void onStrand(F f) {
    strand.post(std::move(f));
    strand.runUntilIdle();
  }
  void deliver(const ChannelPtr& on, const std::string& text, bool binary = false) {
    ControlDispatcher& d = dispatcher();
    onStrand([&] { d.onDataChannelMessage(on, webrtc::DataBuffer{text, binary}); });
  }
  void deliver(const std::string& text) { deliver(reliable, text); }
  void deliver(const char* text) { deliver(reliable, std::string(text)); }
  void deliverJson(const Json& message) { deliver(reliable, message.dump()); }

  // Authorizes with the PIN and enables control.
  void enableControl() {
    dispatcher();  // draws the PIN
    deliverJson(Json{{"type", "auth"}, {"token", state.controlPIN}});
    deliverJson(Json{{"type", "control"}, {"enable", true}});
    ASSERT_TRUE(state.controlEnabled);
    clearSent();
  }
  void clearSent() {
    control->sent.clear();
    reliable->sent.clear();
    logs.clear();
    ops.clear();
    sink.clearEvents();
  }
  bool nothingSent() const { return control->sent.empty() && reliable->sent.empty(); }

  testing::ManualClock clock;
  testing::ManualExecutor strand{clock};
  testing::ManualExecutor background{clock};
  std::shared_ptr<testing::ManualExecutor> fileQueue = std::make_shared<testing::ManualExecutor>(clock);
  testing::ManualExecutorFactory queues{strand};
  MapEnvironment env;
  testing::MapAppInfo appInfo;
  testing::FakeRandom random{123456};
  testing::FakePeerConnectionFactory factory{strand};
  testing::FakeWebSocketFactory websockets;
  testing::FakeScreens screens;
  testing::FakeInputSink sink;
  NoCapturers capturers;
  HostPorts ports{strand, queues, background, clock, env, appInfo, random, factory,
                  websockets, screens, sink, capturers, {}};

  SessionState state;
  testing::FakeSessionOps ops;
  InputInjector input{screens, sink};
  std::shared_ptr<RecordingChannel> control = std::make_shared<RecordingChannel>("control");
  std::shared_ptr<RecordingChannel> reliable = std::make_shared<RecordingChannel>("control_reliable");
  std::vector<std::string> logs;

private:
  std::unique_ptr<ControlDispatcher> dispatcher_;
  LogSink previousSink_;
};

}  // namespace vq::control_test
