#include "video/screen_video_source.h"

#include <gtest/gtest.h>

#include <vector>

#include "video_rig.h"

namespace vq {
namespace {

using testing::FakeVideoSource;
using videotest::VideoRig;

struct SourceRig : VideoRig {
  std::vector<std::string> permissions;
  int done = 0;

  std::shared_ptr<ScreenVideoSource> make(int64_t w, int64_t h, int64_t fps, int64_t index) {
    return ScreenVideoSource::create({factory, capturers, screens, strand, clock}, w, h, fps, index,
                                     [this](const std::string& kind) { permissions.push_back(kind); });
  }
  void start(ScreenVideoSource& s) {
    s.start([this] { ++done; });
    run();
  }
  FakeVideoSource& fakeSource() { return *factory.sources().back(); }
};

TEST(ScreenVideoSource, ClampsFrameRateAndDisplayIndex) {
  struct Case {
    int64_t fps, index, expFps, expIndex;
  };
  for (const Case& c : std::vector<Case>{{60, 0, 60, 0}, {0, -3, 1, 0}, {-7, 1, 1, 1}, {500, 0, 120, 0},
                                         {120, 2, 120, 2}, {1, 0, 1, 0}}) {
    SCOPED_TRACE(c.fps);
    SourceRig r;
    auto s = r.make(3840, 2160, c.fps, c.index);
    EXPECT_EQ(s->fps(), c.expFps);
    EXPECT_EQ(s->displayIndex(), c.expIndex);
    EXPECT_EQ(s->width(), 3840);
    EXPECT_EQ(s->height(), 2160);
    EXPECT_EQ(s->source(), r.factory.sources().back());
    EXPECT_FALSE(s->hasStream());
    EXPECT_TRUE(r.capturers.captures().empty()) << "nothing is captured before start()";

    // reconfigure clamps the same way and re-adapts the source.
    s->reconfigure(1280, 720, c.fps * 10);
    r.run();
    const int64_t reFps = ScreenVideoSource::clampFps(c.fps * 10);
    EXPECT_EQ(r.fakeSource().adaptedFormats(),
              (std::vector<FakeVideoSource::Format>{{3840, 2160, static_cast<int>(c.expFps)},
                                                    {1280, 720, static_cast<int>(reFps)}}));
    ASSERT_EQ(r.capturers.captures().size(), 1u);
    EXPECT_EQ(r.capturers.last().config().fps, reFps);
  }
}

TEST(ScreenVideoSource, SizesBeyondTheStackRangeSaturate) {
  SourceRig r;
  r.make(int64_t{1} << 40, -5, 30, 0);
  EXPECT_EQ(r.fakeSource().adaptedFormats(),
            (std::vector<FakeVideoSource::Format>{{std::numeric_limits<int32_t>::max(), 1, 30}}));
}

TEST(ScreenVideoSource, CapturesTheChosenDisplayAtItsNativeBounds) {
  struct Case {
    int64_t index;
    Rect expected;
    const char* log;
  };
  const std::vector<Case> cases = {
      {0, {0, 0, 1920, 1080}, "[sc] Video capture started at 1280x720@30 displayIndex=0"},
      {1, {1920, 0, 2560, 1440}, "[sc] Video capture started at 1280x720@30 displayIndex=1"},
      // Beyond the last display: the last one; the stored index stays.
      {5, {1920, 0, 2560, 1440}, "[sc] Video capture started at 1280x720@30 displayIndex=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    SourceRig r;
    r.screens.setDisplays({{{{0, 0, 1920, 1080}, 7}, std::nullopt, 0},
                           // Bounds in pixels differ from the frame: the bounds are captured.
                           {{{1920, 0, 1280, 720}, 9}, Rect{1920, 0, 2560, 1440}, 0}});
    auto s = r.make(1280, 720, 30, c.index);
    r.start(*s);
    ASSERT_EQ(r.capturers.captures().size(), 1u);
    EXPECT_EQ(r.capturers.last().config().rect, c.expected);
    EXPECT_EQ(r.capturers.last().config().fps, 30);
    EXPECT_EQ(r.capturers.last().startCalls(), 1);
    EXPECT_EQ(r.logs.withPrefix("[sc]"), std::vector<std::string>{c.log});
    EXPECT_EQ(s->displayIndex(), c.index);
    EXPECT_TRUE(s->hasStream());
    EXPECT_EQ(r.done, 1);
    EXPECT_TRUE(r.permissions.empty());
  }
}

TEST(ScreenVideoSource, DisplayWithoutNumberIsCapturedByItsFrame) {
  SourceRig r;
  r.screens.setDisplays({{{{100, 50, 800, 600}, std::nullopt}, std::nullopt, 0}});
  auto s = r.make(800, 600, 30, 0);
  r.start(*s);
  EXPECT_EQ(r.capturers.last().config().rect, (Rect{100, 50, 800, 600}));
}

TEST(ScreenVideoSource, NoDisplayIsOnlyLogged) {
  SourceRig r;
  r.screens.clear();
  auto s = r.make(1280, 720, 30, 0);
  r.start(*s);
  EXPECT_EQ(r.logs.lines, std::vector<std::string>{"[sc] no display found"});
  EXPECT_TRUE(r.permissions.empty());
  EXPECT_TRUE(r.capturers.captures().empty());
  EXPECT_FALSE(s->hasStream());
  EXPECT_EQ(r.done, 1);
}

TEST(ScreenVideoSource, RefusedStartReportsTheMissingPermissionOncePerStart) {
  const std::vector<std::string> failure = {
      "[sc] start error: cannot open display :9",
      "[sc] Required permissions in System Settings → Privacy & Security:",
      "[sc] - Screen Recording (for video capture)",
  };
  SourceRig r;
  r.capturers.startError = "cannot open display :9";
  auto s = r.make(1280, 720, 30, 0);
  r.start(*s);
  EXPECT_EQ(r.logs.lines, failure);
  EXPECT_EQ(r.permissions, std::vector<std::string>{"screen_recording"});
  EXPECT_EQ(r.done, 1);
  EXPECT_TRUE(s->hasStream()) << "a stream that did not start stays set";

  r.logs.lines.clear();
  r.start(*s);
  EXPECT_EQ(r.logs.lines, failure);
  EXPECT_EQ(r.permissions.size(), 2u);
  EXPECT_EQ(r.done, 2);
  EXPECT_TRUE(r.capturers.captures()[0]->released()) << "the earlier stream is released when replaced";

  // A capturer that cannot even be made fails the same way.
  SourceRig r2;
  r2.capturers.failCreate = true;
  auto s2 = r2.make(1280, 720, 30, 0);
  r2.start(*s2);
  EXPECT_EQ(r2.logs.countPrefix("[sc] start error: "), 1);
  EXPECT_EQ(r2.permissions, std::vector<std::string>{"screen_recording"});
  EXPECT_EQ(r2.done, 1);
}

TEST(ScreenVideoSource, DeliversFramesAndLogsEachNewSize) {
  SourceRig r;
  auto s = r.make(1280, 720, 30, 0);
  r.start(*s);
  auto& capture = r.capturers.last();
  EXPECT_EQ(s->lastCaptureWallNs(), 0);
  EXPECT_FALSE(s->lastLoggedSize());

  // A frame without a buffer is dropped and changes nothing.
  ASSERT_TRUE(capture.emitFrame(webrtc::VideoFrame{nullptr, 0, 5}));
  r.run();
  EXPECT_EQ(r.fakeSource().frameCount(), 0u);
  EXPECT_EQ(s->lastCaptureWallNs(), 0);
  EXPECT_FALSE(s->lastLoggedSize());

  struct Step {
    int w, h;
    int64_t ts;
    int rotation;
  };
  const std::vector<Step> steps = {
      {1920, 1080, 1'000, 0}, {1920, 1080, 2'000, 90}, {1280, 720, 3'000, 0}, {1920, 1080, 4'000, 180}};
  for (const auto& step : steps) {
    r.clock.advance(std::chrono::milliseconds(16));
    ASSERT_TRUE(capture.emitFrame(step.w, step.h, step.ts, 0xff112233u, step.rotation));
    r.run();
    EXPECT_EQ(s->lastCaptureWallNs(), r.clock.wallNs());
    const auto frame = r.fakeSource().lastFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->rotation, 0);
    EXPECT_EQ(frame->timestampNs, step.ts) << "the capture clock's timestamp, not the wall clock";
    EXPECT_EQ(frame->buffer->width(), step.w);
  }
  EXPECT_EQ(r.logs.withPrefix("[sc] frame size now"),
            (std::vector<std::string>{"[sc] frame size now 1920x1080", "[sc] frame size now 1280x720",
                                      "[sc] frame size now 1920x1080"}));
  EXPECT_EQ(s->lastLoggedSize(), (std::pair{1920, 1080}));
  EXPECT_EQ(r.fakeSource().timestamps(), (std::vector<int64_t>{1'000, 2'000, 3'000, 4'000}));
}

TEST(ScreenVideoSource, FramesPassWithoutACopy) {
  SourceRig r;
  auto s = r.make(1280, 720, 30, 0);
  r.start(*s);
  auto buffer = std::make_shared<webrtc::BgraBuffer>(64, 32);
  r.capturers.last().emitFrame(webrtc::VideoFrame{buffer, 0, 1});
  r.run();
  EXPECT_EQ(r.fakeSource().lastFrame()->buffer.get(), buffer.get());
}

TEST(ScreenVideoSource, StopAndRestart) {
  SourceRig r;
  r.screens.addScreen({1920, 0, 1920, 1080}, 2);
  auto s = r.make(1280, 720, 30, 0);
  r.start(*s);
  auto first = r.capturers.captures()[0];

  s->stopCapture();
  EXPECT_FALSE(s->hasStream());
  EXPECT_EQ(first->stopCalls(), 1);
  EXPECT_TRUE(first->released());

  // The display switch: stop, set the index, start again.
  s->setDisplayIndex(-2);
  EXPECT_EQ(s->displayIndex(), 0);
  s->setDisplayIndex(1);
  r.start(*s);
  ASSERT_EQ(r.capturers.captures().size(), 2u);
  EXPECT_EQ(r.capturers.last().config().rect, (Rect{1920, 0, 1920, 1080}));
  EXPECT_EQ(r.capturers.live(), 1);

  // reconfigure stops the running stream and starts a new one with the new values.
  s->reconfigure(1920, 1080, 60, [&] { ++r.done; });
  EXPECT_TRUE(r.capturers.captures()[1]->stopped());
  r.run();
  ASSERT_EQ(r.capturers.captures().size(), 3u);
  EXPECT_EQ(r.capturers.last().config().fps, 60);
  EXPECT_EQ(r.capturers.live(), 1);
  EXPECT_EQ(r.done, 3);
  EXPECT_EQ(r.logs.count("[sc] Video capture started at 1920x1080@60 displayIndex=1"), 1);
}

TEST(ScreenVideoSource, StartOvertakenByStopOrDropStillCompletes) {
  {
    SourceRig r;
    auto s = r.make(1280, 720, 30, 0);
    s->start([&] { ++r.done; });
    s->stopCapture();  // before the start got to the display lookup
    r.run();
    EXPECT_TRUE(r.capturers.captures().empty());
    EXPECT_EQ(r.done, 1);
  }
  {
    SourceRig r;
    auto s = r.make(1280, 720, 30, 0);
    s->start([&] { ++r.done; });
    s.reset();
    r.run();
    EXPECT_TRUE(r.capturers.captures().empty());
    EXPECT_EQ(r.done, 1);
  }
  {
    // Dropped while the capturer is starting: the completion still arrives, and
    // the stream is released with the source.
    SourceRig r;
    r.capturers.autoStart = false;
    auto s = r.make(1280, 720, 30, 0);
    r.start(*s);
    auto capture = r.capturers.captures()[0];
    s.reset();
    EXPECT_TRUE(capture->released());
    capture->completeStart();
    r.run();
    EXPECT_EQ(r.done, 1);
  }
}

TEST(ScreenVideoSource, ResultOfAStreamAlreadyReplacedIsNotReported) {
  SourceRig r;
  r.capturers.autoStart = false;
  auto s = r.make(1280, 720, 30, 0);
  r.start(*s);
  int reconfigured = 0;
  s->reconfigure(1920, 1080, 60, [&] { ++reconfigured; });
  r.run();
  ASSERT_EQ(r.capturers.captures().size(), 2u);

  // The first stream fails late: its caller is released, nothing is logged or reported.
  r.capturers.captures()[0]->completeStart("stopped before it started");
  r.run();
  EXPECT_EQ(r.done, 1);
  EXPECT_TRUE(r.logs.lines.empty());
  EXPECT_TRUE(r.permissions.empty());

  r.capturers.last().completeStart();
  r.run();
  EXPECT_EQ(reconfigured, 1);
  EXPECT_EQ(r.logs.lines, std::vector<std::string>{"[sc] Video capture started at 1920x1080@60 displayIndex=0"});
}

TEST(ScreenVideoSource, CaptureEndingByItselfIsLogged) {
  SourceRig r;
  auto s = r.make(1280, 720, 30, 0);
  r.start(*s);
  r.capturers.last().failCapture("the captured monitor is gone");
  r.run();
  EXPECT_EQ(r.logs.count("[sc] capture stopped: the captured monitor is gone"), 1);
  EXPECT_TRUE(r.permissions.empty());
}

}  // namespace
}  // namespace vq
