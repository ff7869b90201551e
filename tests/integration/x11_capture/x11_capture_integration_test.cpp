// Captures an Xvfb started by the test through X11ScreenCapturerFactory: the
// colours the test painted arrive at the right size, one monitor of two is
// captured on its own, the grabs are paced, failures are reported, and frames
// reuse their shared-memory segments without copies.

#include "platform/x11/x11_screen_capturer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/serial_queue.h"
#include "support/xvfb.h"

extern char** environ;

namespace vq {
namespace {

using namespace std::chrono_literals;

#define VQ_REQUIRE_ENVIRONMENT(available, why)      \
  do {                                              \
    if (!(available)) {                             \
      if (std::getenv("VQ_REQUIRE_E2E")) FAIL() << (why); \
      GTEST_SKIP() << (why);                        \
    }                                               \
  } while (0)


// Runs a tool to completion, its output discarded; its exit status, or -1.
int runTool(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}


struct Fill {
  int16_t x, y;
  uint16_t width, height;
  uint32_t rgb;
};

// Paints rectangles onto the root window and puts the pointer at (px, py).
bool paint(const std::string& display, const std::vector<Fill>& fills, int16_t px, int16_t py) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return false;
  }
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, screen->root, 0, nullptr);
  for (const auto& f : fills) {
    const uint32_t value = f.rgb;
    xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &value);
    const xcb_rectangle_t r{f.x, f.y, f.width, f.height};
    xcb_poly_fill_rectangle(c, screen->root, gc, 1, &r);
  }
  xcb_warp_pointer(c, XCB_NONE, screen->root, 0, 0, 0, 0, px, py);
  xcb_free_gc(c, gc);
  // A round trip, so that everything has been drawn before the capture.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
  return true;
}

class Recorder final : public ScreenCapturer::Delegate {
public:
  void onStartResult(std::optional<std::string> error) override {
    std::lock_guard lock(mutex_);
    ++startResults;
    startError = std::move(error);
    wake_.notify_all();
  }
  void onFrame(const webrtc::VideoFrame& frame) override {
    std::lock_guard lock(mutex_);
    ++frames;
    timestamps.push_back(frame.timestampNs);
    nonZeroRotation |= frame.rotation != 0;
    pointers.insert(frame.buffer->data());
    if (hold) held.push_back(frame);
    last = frame;
    wake_.notify_all();
  }
  void onCaptureError(const std::string& error) override {
    std::lock_guard lock(mutex_);
    captureError = error;
    wake_.notify_all();
  }

  template <typename Pred>
  bool waitFor(Pred pred, std::chrono::milliseconds timeout = 10s) {
    std::unique_lock lock(mutex_);
    return wake_.wait_for(lock, timeout, [&] { return pred(); });
  }
  template <typename F>
  auto locked(F f) {
    std::lock_guard lock(mutex_);
    return f();
  }

  // Guarded by the mutex.
  int startResults = 0;
  std::optional<std::string> startError;
  std::optional<std::string> captureError;
  int frames = 0;
  std::vector<int64_t> timestamps;
  bool nonZeroRotation = false;
  std::set<const uint8_t*> pointers;
  bool hold = false;
  std::vector<webrtc::VideoFrame> held;
  std::optional<webrtc::VideoFrame> last;

private:
  std::mutex mutex_;
  std::condition_variable wake_;
};

// Polls a condition that no notification announces.
template <typename Pred>
bool eventually(Pred pred, std::chrono::milliseconds timeout = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// 0xRRGGBB of the pixel at (x, y) of a B, G, R, X frame.
uint32_t rgbAt(const webrtc::VideoFrame& frame, int x, int y) {
  const uint8_t* p = frame.buffer->data() + y * frame.buffer->stride() + 4 * x;
  return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

struct Capture {
  ThreadExecutorFactory queues;
  X11ScreenCapturerFactory factory;
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::unique_ptr<ScreenCapturer> capturer;

  Capture(const std::string& display, Rect rect, int fps, bool hold = false) : factory(queues, display) {
    recorder->hold = hold;
    capturer = factory.create(CaptureConfig{rect, fps}, recorder);
    capturer->start();
  }
  ~Capture() {
    capturer.reset();
    recorder->locked([&] {
      recorder->held.clear();
      recorder->last.reset();
      return 0;
    });
  }
  bool started() {
    return recorder->waitFor([&] { return recorder->startResults > 0; }) &&
           recorder->locked([&] { return !recorder->startError.has_value(); });
  }
  std::string startError() {
    recorder->waitFor([&] { return recorder->startResults > 0; });
    return recorder->locked([&] { return recorder->startError.value_or("(none)"); });
  }
  bool framesAtLeast(int n) {
    return recorder->waitFor([&] { return recorder->frames >= n; });
  }
};

TEST(X11ScreenCapture, CapturesThePaintedScreenPacedAndWithoutThePointer) {
  vq::testing::Xvfb xvfb;
  std::string why;
  VQ_REQUIRE_ENVIRONMENT(xvfb.start(640, 480, why), why);
  ASSERT_TRUE(paint(xvfb.display(), {{0, 0, 640, 480, 0x123456}}, 320, 240));

  constexpr int kFps = 20;
  Capture capture(xvfb.display(), {0, 0, 640, 480}, kFps);
  ASSERT_TRUE(capture.started()) << capture.startError();
  ASSERT_TRUE(capture.framesAtLeast(8));

  auto& r = *capture.recorder;
  r.locked([&] {
    const auto& frame = *r.last;
    EXPECT_EQ(frame.buffer->width(), 640);
    EXPECT_EQ(frame.buffer->height(), 480);
    EXPECT_EQ(frame.buffer->stride(), 640 * 4);
    EXPECT_FALSE(r.nonZeroRotation);
    // The pointer sits at the centre: it is not part of the grab.
    for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {639, 479}, {320, 240}, {322, 243}, {316, 236}}) {
      EXPECT_EQ(rgbAt(frame, x, y), 0x123456u) << x << "," << y;
    }
    // Paced, never faster: frame k is due k intervals after the first was due.
    const int64_t interval = 1'000'000'000 / kFps;
    const auto& ts = r.timestamps;
    EXPECT_GT(ts.back() - ts.front(), static_cast<int64_t>(ts.size() - 2) * interval);
    for (std::size_t i = 1; i < ts.size(); ++i) EXPECT_GT(ts[i], ts[i - 1]);
    return 0;
  });
  EXPECT_EQ(capture.factory.stats().pixelCopies, 0);

  // A change of the screen shows in later frames.
  const int before = r.locked([&] { return r.frames; });
  ASSERT_TRUE(paint(xvfb.display(), {{0, 0, 640, 480, 0xabcdef}}, 10, 10));
  ASSERT_TRUE(r.waitFor([&] { return r.frames > before + 2 && rgbAt(*r.last, 320, 240) == 0xabcdefu; }));

  // Nothing after stop, but perhaps a frame that was already under way.
  capture.capturer->stop();
  const int atStop = r.locked([&] { return r.frames; });
  std::this_thread::sleep_for(300ms);
  EXPECT_LE(r.locked([&] { return r.frames; }), atStop + 1);
  EXPECT_FALSE(r.locked([&] { return r.captureError; }));
}

TEST(X11ScreenCapture, CapturesOneMonitorOfTwoAndNoticesWhenItGoes) {
  vq::testing::Xvfb xvfb;
  std::string why;
  VQ_REQUIRE_ENVIRONMENT(xvfb.start(3840, 1080, why), why);
  VQ_REQUIRE_ENVIRONMENT(vq::testing::findOnPath("xrandr").has_value(), std::string("xrandr is not installed"));
  ASSERT_EQ(runTool({"xrandr", "--display", xvfb.display(), "--setmonitor", "LEFT", "1920/508x1080/286+0+0",
                     "screen"}),
            0);
  ASSERT_EQ(runTool({"xrandr", "--display", xvfb.display(), "--setmonitor", "RIGHT", "1920/508x1080/286+1920+0",
                     "none"}),
            0);
  ASSERT_TRUE(paint(xvfb.display(), {{0, 0, 1920, 1080, 0xff0000}, {1920, 0, 1920, 1080, 0x0000ff}}, 100, 100));

  Capture capture(xvfb.display(), {1920, 0, 1920, 1080}, 30);
  ASSERT_TRUE(capture.started()) << capture.startError();
  ASSERT_TRUE(capture.framesAtLeast(2));
  auto& r = *capture.recorder;
  r.locked([&] {
    const auto& frame = *r.last;
    EXPECT_EQ(frame.buffer->width(), 1920);
    EXPECT_EQ(frame.buffer->height(), 1080);
    for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {1919, 0}, {0, 1079}, {1919, 1079}, {960, 540}}) {
      EXPECT_EQ(rgbAt(frame, x, y), 0x0000ffu) << x << "," << y;
    }
    return 0;
  });

  ASSERT_EQ(runTool({"xrandr", "--display", xvfb.display(), "--delmonitor", "RIGHT"}), 0);
  ASSERT_TRUE(r.waitFor([&] { return r.captureError.has_value(); }, 5s)) << "the vanished monitor is reported";
  EXPECT_NE(r.locked([&] { return *r.captureError; }).find("is gone"), std::string::npos);
}

TEST(X11ScreenCapture, ReportsStartFailures) {
  // No server on that display.
  {
    Capture capture(":64999", {0, 0, 640, 480}, 30);
    EXPECT_EQ(capture.startError(), "cannot open display :64999");
  }

  vq::testing::Xvfb xvfb;
  std::string why;
  VQ_REQUIRE_ENVIRONMENT(xvfb.start(640, 480, why), why);
  struct Case {
    Rect rect;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{600, 0, 100, 100}, "the monitor 100x100+600+0 is not on the screen (640x480)"},
      {{0, 0, 0, 480}, "the monitor {{0, 0}, {0, 480}} cannot be captured"},
      {{0, 0, 1e9, 480}, "the monitor {{0, 0}, {1000000000, 480}} cannot be captured"},
  };
  for (const auto& c : cases) {
    Capture capture(xvfb.display(), c.rect, 30);
    EXPECT_EQ(capture.startError(), c.error);
    EXPECT_EQ(capture.recorder->locked([&] { return capture.recorder->startResults; }), 1);
  }

  // Stopped before the start ran: still exactly one result.
  ThreadExecutorFactory queues;
  X11ScreenCapturerFactory factory(queues, xvfb.display());
  auto recorder = std::make_shared<Recorder>();
  auto capturer = factory.create(CaptureConfig{{0, 0, 640, 480}, 30}, recorder);
  capturer->stop();
  capturer->start();
  ASSERT_TRUE(recorder->waitFor([&] { return recorder->startResults > 0; }));
  EXPECT_EQ(recorder->locked([&] { return recorder->startError; }), "capture was stopped before it started");
  EXPECT_EQ(recorder->locked([&] { return recorder->frames; }), 0);
}

TEST(X11ScreenCapture, FramesReuseSharedSegmentsWithoutCopies) {
  vq::testing::Xvfb xvfb;
  std::string why;
  VQ_REQUIRE_ENVIRONMENT(xvfb.start(640, 480, why), why);

  Capture capture(xvfb.display(), {0, 0, 640, 480}, 60, /*hold=*/true);
  auto& r = *capture.recorder;
  ASSERT_TRUE(capture.started()) << capture.startError();

  // Every frame held downstream: the pool runs dry and ticks are skipped.
  ASSERT_TRUE(eventually([&] { return capture.factory.stats().ticksSkippedBusy > 0; }));
  const auto stats = capture.factory.stats();
  EXPECT_EQ(stats.segmentsCreated, X11ScreenCapturerFactory::kMaxSegments);
  EXPECT_EQ(stats.framesDelivered, X11ScreenCapturerFactory::kMaxSegments);
  const auto firstPointers = r.locked([&] { return r.pointers; });
  EXPECT_EQ(firstPointers.size(), static_cast<std::size_t>(X11ScreenCapturerFactory::kMaxSegments));

  // Released frames give their segments back: capture resumes on the same memory.
  const int before = r.locked([&] {
    r.hold = false;
    r.held.clear();
    r.last.reset();
    return r.frames;
  });
  ASSERT_TRUE(capture.framesAtLeast(before + 10));
  EXPECT_EQ(capture.factory.stats().segmentsCreated, X11ScreenCapturerFactory::kMaxSegments);
  EXPECT_EQ(r.locked([&] { return r.pointers; }), firstPointers);
  EXPECT_EQ(capture.factory.stats().pixelCopies, 0);
}

}  // namespace
}  // namespace vq
