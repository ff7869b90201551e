// The cost of one "mouseMove" from data-channel message to posted event:
// decoding, gating, mapping, the sink call and the "ptr" echo.
//
//   BM_MouseMove/recording   dispatcher + injector on a sink that only records
//   BM_MouseMove/x11         the same with the XTest sink on an Xvfb started
//                            here; reports the injection time (the echo's
//                            processLatency) as p50/p99 counters
//
// Run: build/bench/input_bench
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/environment.h"
#include "base/random.h"
#include "control/dispatcher.h"
#include "platform/screen_capturer.h"
#include "platform/websocket.h"
#include "platform/x11/x11_input_sink.h"
#include "platform/x11/x11_screens.h"
#include "support/xvfb.h"

namespace {

using namespace vq;

// Runs everything at once on the caller's thread, which counts as the strand.
class InlineExecutor final : public Executor {
public:
  void post(Task task) override { task(); }
  void postAt(MonoNs, Task task) override { task(); }
  MonoNs now() const override { return systemClock().monotonic(); }
  bool isCurrent() const override { return true; }
};

class NoQueues final : public ExecutorFactory {
public:
  std::shared_ptr<Executor> createSerialQueue(const std::string&) override { return std::make_shared<InlineExecutor>(); }
};

class NoAppInfo final : public AppInfo {
public:
  std::optional<std::string> string(std::string_view) const override { return std::nullopt; }
  std::optional<std::string> bundleIdentifier() const override { return std::nullopt; }
};

class NoPeers final : public webrtc::PeerConnectionFactory {
public:
  std::shared_ptr<webrtc::PeerConnection> createPeerConnection(const webrtc::PeerConnectionConfig&,
                                                               std::weak_ptr<webrtc::PeerConnectionDelegate>) override {
    return nullptr;
  }
  std::shared_ptr<webrtc::VideoSource> createVideoSource() override { return nullptr; }
  std::shared_ptr<webrtc::VideoTrack> createVideoTrack(std::shared_ptr<webrtc::VideoSource>, const std::string&) override {
    return nullptr;
  }
};

class NoSockets final : public WebSocketClientFactory {
public:
  std::unique_ptr<WebSocketConnection> connect(const std::string&, WebSocketDelegate&, Executor&) override {
    return nullptr;
  }
};

class NoCapturers final : public ScreenCapturerFactory {
public:
  std::unique_ptr<ScreenCapturer> create(const CaptureConfig&, std::shared_ptr<ScreenCapturer::Delegate>) override {
    return nullptr;
  }
};

class NoOps final : public SessionOps {
public:
  void makeOffer() override {}
  void createOrRefreshDataChannels() override {}
  void sendDisplayInfo(const std::shared_ptr<webrtc::DataChannel>&) override {}
  void startVideoSource() override {}
  void startSharing() override {}
  void stopSharing() override {}
  void applyQualityPreset(const std::string&) override {}
  void applyVideoParams(std::optional<int64_t>, std::optional<int64_t>, std::optional<int64_t>,
                        std::optional<int64_t>) override {}
  void switchDisplay(int64_t) override {}
  void notifyClientPermission(const std::string&) override {}
  void notifyControlState() override {}
  void sendHostStats(const std::shared_ptr<webrtc::DataChannel>&) override {}
  void startCursorMonitoring() override {}
  void stopCursorMonitoring() override {}
  void refreshStatusBar() override {}
};

class OneScreen final : public Screens {
public:
  std::vector<ScreenInfo> screens() const override { return {ScreenInfo{{0, 0, 1280, 800}, 1}}; }
  std::optional<Rect> displayBounds(uint32_t) const override { return Rect{0, 0, 1280, 800}; }
  double displayRotation(uint32_t) const override { return 0; }
};

// Keeps the last event only, so that memory does not grow with the iterations.
class LastEventSink final : public InputSink {
public:
  bool postMouseEvent(int type, double x, double y, int, std::optional<int64_t>) override {
    lastType = type;
    lastX = x;
    lastY = y;
    return true;
  }
  bool postScrollEvent(int32_t, int32_t) override { return true; }
  bool postKeyEvent(uint16_t, bool, uint64_t) override { return true; }
  bool isTrusted(bool) override { return true; }
  int lastType = 0;
  double lastX = 0, lastY = 0;
};

// Keeps the last echo; sending costs what a real channel's send would not.
class EchoChannel final : public webrtc::DataChannel {
public:
  explicit EchoChannel(std::string label) : label_(std::move(label)) {}
  std::string label() const override { return label_; }
  webrtc::DataChannelState state() const override { return webrtc::DataChannelState::Open; }
  void send(const webrtc::DataBuffer& buffer) override { last = buffer.data; }
  void close() override {}
  std::string last;

private:
  std::string label_;
};


// A dispatcher with control enabled, wired to `sink` and `screens`.
struct Harness {
  Harness(InputSink& sink, Screens& screens)
      : ports{strand, queues, strand, systemClock(), env, appInfo, secureRandom(), peers,
              sockets, screens, sink, capturers, {}},
        input(screens, sink),
        dispatcher(state, ops, ports, input) {
    state.roomId = "demo";
    state.controlDC = control;
    state.controlReliableDC = reliable;
    dispatcher.initPIN();
    dispatcher.onDataChannelMessage(reliable, {R"({"type":"control","enable":true})", false});
    input.setTargetScreen(0);
  }

  InlineExecutor strand;
  NoQueues queues;
  MapEnvironment env;
  NoAppInfo appInfo;
  NoPeers peers;
  NoSockets sockets;
  NoCapturers capturers;
  HostPorts ports;
  SessionState state;
  NoOps ops;
  InputInjector input;
  ControlDispatcher dispatcher;
  std::shared_ptr<EchoChannel> control = std::make_shared<EchoChannel>("control");
  std::shared_ptr<EchoChannel> reliable = std::make_shared<EchoChannel>("control_reliable");
};

webrtc::DataBuffer moveMessage(int i) {
  const double x = (i % 1000) / 1000.0;
  return {R"({"type":"mouseMove","x":)" + std::to_string(x) + R"(,"y":0.5,"timestamp":1767225600000.5})", false};
}

void BM_MouseMoveRecording(benchmark::State& st) {
  LastEventSink sink;
  OneScreen screens;
  Harness h(sink, screens);
  const webrtc::DataBuffer msgs[] = {moveMessage(1), moveMessage(500), moveMessage(999)};
  int i = 0;
  for (auto _ : st) {
    h.dispatcher.onDataChannelMessage(h.reliable, msgs[i++ % 3]);
    benchmark::DoNotOptimize(sink.lastX);
  }
  if (h.control->last.find("\"ptr\"") == std::string::npos) st.SkipWithError("no echo was sent");
}
BENCHMARK(BM_MouseMoveRecording)->Name("BM_MouseMove/recording");

void BM_MouseMoveX11(benchmark::State& st) {
  vq::testing::Xvfb xvfb;
  if (!xvfb.start(1280, 800)) {
    st.SkipWithError("Xvfb is not available");
    return;
  }
  auto sink = X11InputSink::open(xvfb.display());
  auto screens = X11Screens::open(xvfb.display());
  if (!sink || !screens) {
    st.SkipWithError("cannot open the Xvfb display");
    return;
  }
  Harness h(*sink, *screens);
  std::vector<double> injectMs;
  injectMs.reserve(1 << 16);
  int i = 0;
  for (auto _ : st) {
    h.dispatcher.onDataChannelMessage(h.reliable, moveMessage(i++));
    st.PauseTiming();
    const Json echo = Json::parse(h.control->last, nullptr, false);
    if (injectMs.size() < injectMs.capacity()) injectMs.push_back(echo.value("processLatency", 0.0));
    st.ResumeTiming();
  }
  if (injectMs.empty()) return;
  std::sort(injectMs.begin(), injectMs.end());
  st.counters["processLatency_p50_us"] = injectMs[injectMs.size() / 2] * 1000;
  st.counters["processLatency_p99_us"] = injectMs[injectMs.size() * 99 / 100] * 1000;
}
BENCHMARK(BM_MouseMoveX11)->Name("BM_MouseMove/x11")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
