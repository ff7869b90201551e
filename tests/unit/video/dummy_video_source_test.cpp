#include "video/dummy_video_source.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "base/log.h"
#include "fakes/fake_webrtc.h"
#include "fakes/manual_executor.h"

namespace vq {
namespace {

using testing::FakePeerConnectionFactory;
using testing::FakeVideoSource;

struct LogCapture {
  std::vector<std::string> lines;
  LogCapture() {
    setLogSink([this](std::string_view l) { lines.emplace_back(l); });
  }
  ~LogCapture() { setLogSink({}); }
};

struct Fixture {
  testing::ManualClock clock;
  testing::ManualExecutor executor{clock};
  testing::ManualExecutorFactory queues{executor};
  FakePeerConnectionFactory factory{executor};
  MapEnvironment env;

  std::shared_ptr<DummyVideoSource> make(int64_t fps, int64_t w, int64_t h) {
    return DummyVideoSource::create({factory, queues, executor, clock, env}, fps, w, h);
  }
  FakeVideoSource& fakeSource() { return *factory.sources().back(); }
};

// (blue, green, red, alpha) at (x, y).
std::array<int, 4> pixel(const webrtc::BgraBuffer& b, int x, int y) {
  const uint8_t* p = b.data() + y * b.stride() + 4 * x;
  return {p[0], p[1], p[2], p[3]};
}

constexpr std::array<int, 4> kBlue{255, 0, 0, 255}, kCyan{255, 255, 0, 255}, kGreen{0, 255, 0, 255},
    kYellow{0, 255, 255, 255}, kRed{0, 0, 255, 255}, kMagenta{255, 0, 255, 255}, kBlack{0, 0, 0, 255};

TEST(DummyVideoSource, ClampsAndAdaptsToTheRequestedSize) {
  struct Case {
    int64_t fps, w, h;
    int64_t expFps, expW, expH, expIntervalNs;
  };
  const std::vector<Case> cases = {
      {30, 1280, 720, 30, 1280, 720, 33'333'333}, {60, 1920, 1080, 60, 1920, 1080, 16'666'666},
      {15, 640, 360, 15, 640, 360, 66'666'666},   {0, 10, 5000, 1, 16, 2160, 1'000'000'000},
      {200, 5000, 16, 120, 3840, 16, 8'333'333},  {-4, -1, 0, 1, 16, 16, 1'000'000'000},
  };
  for (const auto& c : cases) {
    Fixture f;
    auto s = f.make(c.fps, c.w, c.h);
    EXPECT_EQ(s->fps(), c.expFps);
    EXPECT_EQ(s->width(), c.expW);
    EXPECT_EQ(s->height(), c.expH);
    EXPECT_EQ(s->frameIntervalNs(), c.expIntervalNs);
    EXPECT_EQ(s->source(), f.factory.sources().back());
    EXPECT_EQ(f.fakeSource().adaptedFormats(),
              (std::vector<FakeVideoSource::Format>{
                  {static_cast<int>(c.w), static_cast<int>(c.h), static_cast<int>(c.expFps)}}));
  }
}

TEST(DummyVideoSource, PaintsBars) {
  struct Case {
    int w;
    std::vector<std::pair<int, std::array<int, 4>>> columns;  // sampled on a row outside the block
  };
  const std::vector<Case> cases = {
      {1280,
       {{0, kBlue},
        {212, kBlue},
        {213, kCyan},
        {426, kGreen},
        {639, kYellow},
        {852, kRed},
        {1064, kRed},
        {1065, kMagenta},
        {1277, kMagenta},
        {1278, kBlue},
        {1279, kBlue}}},
      {6, {{0, kBlue}, {1, kCyan}, {2, kGreen}, {3, kYellow}, {4, kRed}, {5, kMagenta}}},
      {5, {{0, kBlue}, {1, kCyan}, {2, kGreen}, {3, kYellow}, {4, kRed}}},
  };
  for (const auto& c : cases) {
    // Time 0: the block sits at the left edge, rows 40..79.
    auto b = DummyVideoSource::paint(c.w, 100, 0.0);
    ASSERT_TRUE(b);
    ASSERT_EQ(b->width(), c.w);
    for (int y : {0, 39, 80, 99})
      for (const auto& [x, colour] : c.columns) EXPECT_EQ(pixel(*b, x, y), colour) << "w=" << c.w << " x=" << x;
  }
}

TEST(DummyVideoSource, PaintsTheMovingBlockClipped) {
  struct Case {
    int w, h;
    double seconds;   // p = floor(seconds * 60) mod w
    int left, right;  // columns covered, right exclusive
    int bottom;       // rows 40..bottom-1
  };
  const std::vector<Case> cases = {
      {1280, 720, 5.0 / 60, 0, 25, 80},                    // p = 5: clipped left
      {1280, 720, 1279.0 / 60, 1259, 1280, 80},            // p = w - 1: clipped right
      {1280, 720, (1280.0 * 3 + 600) / 60, 580, 620, 80},  // wraps around
      {640, 50, 300.0 / 60, 280, 320, 50},                 // short frame: rows 40..49
  };
  for (const auto& c : cases) {
    auto b = DummyVideoSource::paint(c.w, c.h, c.seconds + 1e-9);
    ASSERT_TRUE(b);
    for (int y = 0; y < c.h; ++y) {
      for (int x : {c.left - 1, c.left, c.right - 1, c.right}) {
        if (x < 0 || x >= c.w) continue;
        const bool inside = y >= 40 && y < c.bottom && x >= c.left && x < c.right;
        EXPECT_EQ(pixel(*b, x, y) == kBlack, inside) << "w=" << c.w << " x=" << x << " y=" << y;
      }
    }
  }
  EXPECT_FALSE(DummyVideoSource::paint(0, 10, 0));
}

TEST(DummyVideoSource, FramesOnVideoGenWithTimestampsSince2001) {
  Fixture f;
  auto s = f.make(30, 64, 48);
  f.executor.advance(std::chrono::seconds(2));
  EXPECT_EQ(f.fakeSource().frameCount(), 0u);  // nothing before start()

  s->start();
  s->start();  // restarting keeps one frame timer
  EXPECT_TRUE(s->running());
  EXPECT_EQ(f.queues.created(), (std::vector<std::string>{"video-gen", "video-gen"}));
  const int64_t startWall = f.clock.wallNs();
  f.executor.advance(std::chrono::nanoseconds(30 * 33'333'333 - 1));
  EXPECT_EQ(f.fakeSource().frameCount(), 30u);  // at 0, 1 interval, ..., 29 intervals

  auto ts = f.fakeSource().timestamps();
  ASSERT_EQ(ts.size(), 30u);
  EXPECT_EQ(ts[0], startWall - 978'307'200LL * 1'000'000'000);
  EXPECT_EQ(ts[1] - ts[0], 33'333'333);
  auto last = f.fakeSource().lastFrame();
  ASSERT_TRUE(last && last->buffer);
  EXPECT_EQ(last->buffer->width(), 64);
  EXPECT_EQ(last->buffer->height(), 48);
  EXPECT_EQ(last->rotation, 0);
  EXPECT_EQ(s->framesSent.load(), 30);

  s->stop();
  s->stop();
  EXPECT_FALSE(s->running());
  f.executor.advance(std::chrono::seconds(1));
  EXPECT_EQ(f.fakeSource().frameCount(), 30u);
}

TEST(DummyVideoSource, DroppedSourceStopsItsTimers) {
  Fixture f;
  f.env.set("DUMMY_DEBUG", "1");
  LogCapture log;
  f.make(10, 32, 32)->start();  // released at once, never stopped
  f.executor.advance(std::chrono::seconds(3));
  EXPECT_EQ(f.fakeSource().frameCount(), 0u);
  EXPECT_TRUE(log.lines.empty());
}

TEST(DummyVideoSource, DebugReportOnlyForOne) {
  for (const char* value : {"1", "true"}) {
    Fixture f;
    f.env.set("DUMMY_DEBUG", value);
    LogCapture log;
    auto s = f.make(15, 320, 5000);
    s->start();
    f.executor.advance(std::chrono::milliseconds(2500));
    if (std::string(value) == "1") {
      EXPECT_TRUE(s->debug());
      // Reports at 1 s and 2 s; the frame at exactly 1 s may land on either side.
      ASSERT_EQ(log.lines.size(), 2u);
      for (const auto& l : log.lines) EXPECT_TRUE(l.starts_with("sent fps: 1")) << l;
      EXPECT_TRUE(log.lines[1].ends_with(" (320x2160)")) << log.lines[1];
    } else {
      EXPECT_FALSE(s->debug());
      EXPECT_TRUE(log.lines.empty());
    }
  }
}

}  // namespace
}  // namespace vq
