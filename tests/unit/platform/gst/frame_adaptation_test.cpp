#include "platform/gst/frame_adaptation.h"

#include <gtest/gtest.h>

#include <vector>

namespace vq::gst {
namespace {

TEST(FitFrameSizeTest, FitsKeepingAspectWithEvenSizes) {
  struct Case {
    FrameSize in, bound, out;
  };
  const Case cases[] = {
      {{1920, 1080}, {1280, 720}, {1280, 720}},
      {{2560, 1600}, {1920, 1072}, {1714, 1072}},  // height decides
      {{1000, 3000}, {1280, 720}, {240, 720}},
      {{1280, 720}, {1920, 1080}, {1280, 720}},  // never scaled up
      {{1281, 721}, {1920, 1080}, {1280, 720}},  // odd sizes become even
      {{1920, 1080}, {0, 0}, {1920, 1080}},      // no bound
      {{1920, 1080}, {-5, 720}, {1920, 1080}},
      {{4000, 2}, {100, 100}, {100, 2}},  // at least 2
      {{0, 0}, {100, 100}, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.in.width) + "x" + std::to_string(c.in.height));
    EXPECT_EQ(fitFrameSize(c.in, c.bound), c.out);
  }
}

TEST(ScaleFrameSizeTest, DividesAndIgnoresFactorsBelowOne) {
  EXPECT_EQ(scaleFrameSize({1920, 1080}, 2.0), (FrameSize{960, 540}));
  EXPECT_EQ(scaleFrameSize({1920, 1080}, 3.0), (FrameSize{640, 360}));
  EXPECT_EQ(scaleFrameSize({1280, 720}, 1.5), (FrameSize{852, 480}));
  EXPECT_EQ(scaleFrameSize({1280, 720}, 1.0), (FrameSize{1280, 720}));
  EXPECT_EQ(scaleFrameSize({1280, 720}, 0.5), (FrameSize{1280, 720}));
}

// Feeds frames every `stepNs` for `count` frames and returns how many pass.
int passed(FrameRateLimiter& limiter, int64_t startNs, int64_t stepNs, int count) {
  int n = 0;
  for (int i = 0; i < count; ++i) n += limiter.accept(startNs + i * stepNs) ? 1 : 0;
  return n;
}

TEST(FrameRateLimiterTest, HoldsTheRateOverTime) {
  struct Case {
    double limit;
    int64_t stepNs;  // input interval
    int frames;
    int expected;
  };
  const Case cases[] = {
      {30, 16'666'667, 600, 300},                             // 60 in, 30 out
      {30, 33'333'333, 300, 300},                             // at the limit: nothing dropped
      {15, 16'666'667, 600, 150}, {0, 16'666'667, 100, 100},  // no limit
      {60, 33'333'333, 100, 100},                             // slower source
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    FrameRateLimiter limiter;
    limiter.setMaxFps(c.limit);
    EXPECT_NEAR(passed(limiter, 1'000'000'000, c.stepNs, c.frames), c.expected, 1);
  }
}

TEST(FrameRateLimiterTest, JitterAtTheLimitDropsNothingAndNeverExceedsIt) {
  FrameRateLimiter limiter;
  limiter.setMaxFps(30);
  int n = 0;
  const int64_t interval = 33'333'333;
  for (int i = 0; i < 300; ++i) {
    int64_t jitter = (i % 2 ? 1 : -1) * 3'000'000;  // +-3 ms
    n += limiter.accept(i * interval + jitter) ? 1 : 0;
  }
  EXPECT_EQ(n, 300);
  // A 240 fps burst passes no more than the limit.
  FrameRateLimiter burst;
  burst.setMaxFps(30);
  EXPECT_LE(passed(burst, 0, 4'166'667, 240), 31);
}

TEST(FrameRateLimiterTest, RestartsAfterPausesAndClockJumps) {
  FrameRateLimiter limiter;
  limiter.setMaxFps(30);
  EXPECT_EQ(passed(limiter, 0, 16'666'667, 60), 30);
  // After a 10 s pause the rate holds instead of catching up.
  EXPECT_NEAR(passed(limiter, 11'000'000'000, 16'666'667, 60), 30, 1);
  // A new capture clock far behind starts a new schedule at once.
  EXPECT_TRUE(limiter.accept(5'000'000));
  EXPECT_FALSE(limiter.accept(6'000'000));
  // A new limit takes effect at once.
  limiter.setMaxFps(60);
  EXPECT_NEAR(passed(limiter, 20'000'000'000, 16'666'667, 60), 60, 1);
}

}  // namespace
}  // namespace vq::gst
