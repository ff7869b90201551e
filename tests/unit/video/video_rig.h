#pragma once

// A session for the video components on fakes: one manual executor with a
// virtual clock serves as strand, background worker, named queues and capture
// queue, so runUntilIdle() drives everything.

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/environment.h"
#include "base/log.h"
#include "fakes/fake_app_info.h"
#include "fakes/fake_input_sink.h"
#include "fakes/fake_random.h"
#include "fakes/fake_screen_capturer.h"
#include "fakes/fake_screens.h"
#include "fakes/fake_session_ops.h"
#include "fakes/fake_webrtc.h"
#include "fakes/fake_websocket.h"
#include "fakes/manual_executor.h"
#include "input/input_injector.h"
#include "session/host_ports.h"
#include "session/session_state.h"
#include "video/dummy_video_source.h"
#include "video/quality.h"
#include "video/screen_video_source.h"
#include "video/sharing.h"

namespace vq::videotest {

class Logs {
public:
  Logs() {
    setLogSink([this](std::string_view l) { lines.emplace_back(l); });
  }
  ~Logs() { setLogSink({}); }
  int count(std::string_view line) const { return static_cast<int>(std::count(lines.begin(), lines.end(), line)); }
  int countPrefix(std::string_view prefix) const {
    return static_cast<int>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
  }
  std::vector<std::string> withPrefix(std::string_view prefix) const {
    std::vector<std::string> out;
    for (const auto& l : lines) {
      if (l.starts_with(prefix)) out.push_back(l);
    }
    return out;
  }
  std::vector<std::string> lines;
};

struct VideoRig {
  testing::ManualClock clock;
  testing::ManualExecutor strand{clock};
  testing::ManualExecutorFactory queues{strand};
  MapEnvironment env;
  testing::MapAppInfo appInfo;
  testing::FakeRandom random;
  testing::FakePeerConnectionFactory factory{strand};
  testing::FakeWebSocketFactory websockets;
  testing::FakeScreens screens;
  testing::FakeInputSink sink;
  testing::FakeScreenCapturerFactory capturers{strand};
  HostPorts ports{strand, queues, strand, clock, env, appInfo, random, factory, websockets, screens, sink, capturers,
                  {}};
  SessionState state;
  testing::FakeSessionOps ops;
  InputInjector input{screens, sink};
  Sharing sharing{state, ops, ports, input};
  Quality quality{state, ops, ports, sharing};
  Logs logs;

  // One 1920x1080 screen unless the test sets others.
  VideoRig() {
    screens.addScreen({0, 0, 1920, 1080}, 1);
    state.pc = factory.createPeerConnection({}, {});
  }

  std::shared_ptr<testing::FakePeerConnection> pc() const { return factory.lastPeerConnection(); }
  std::shared_ptr<testing::FakeRtpSender> sender() const { return pc()->videoSender(); }
  int run() { return strand.runUntilIdle(); }

  // Runs the body on the strand, as the host does, then everything it posted.
  template <typename F>
  void onStrand(F f) {
    strand.post(std::move(f));
    run();
  }
  void startVideoSource() {
    onStrand([&] { sharing.startVideoSource(); });
  }
  void startSharing(bool reattach = false) {
    onStrand([&, reattach] { sharing.startSharing(reattach); });
  }
  void stopSharing() {
    onStrand([&] { sharing.stopSharing(); });
  }
  void preset(const std::string& name) {
    onStrand([&, name] { quality.applyQualityPreset(name); });
  }
  void params(std::optional<int64_t> kbps, std::optional<int64_t> fps, std::optional<int64_t> w,
              std::optional<int64_t> h) {
    onStrand([=, this] { quality.applyVideoParams(kbps, fps, w, h); });
  }
  void switchDisplay(int64_t index) {
    onStrand([&, index] { sharing.switchDisplay(index); });
  }
};

}  // namespace vq::videotest
