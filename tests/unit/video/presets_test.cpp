#include "video/presets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace vq {
namespace {

TEST(Presets, TableRowsAndUnknownNames) {
  struct Case {
    const char* name;
    int64_t w, h, kbps, fps;
    bool keepResolution, vp8;
  };
  const std::vector<Case> cases = {
      {"low", 960, 540, 1200, 30, false, false},     {"low_stable", 1280, 720, 1000, 15, true, false},
      {"medium", 1280, 720, 3000, 30, false, false}, {"med", 1280, 720, 3000, 30, false, false},
      {"gaming", 1920, 1080, 15000, 60, false, true}, {"high", 1920, 1080, 6000, 60, false, false},
      {"ultra", 2560, 1440, 12000, 60, false, false}, {"max", 3840, 2160, 20000, 60, false, false},
      // Names are compared exactly: anything else gets the medium values.
      {"Low", 1280, 720, 3000, 30, false, false},     {"", 1280, 720, 3000, 30, false, false},
      {"HIGH", 1280, 720, 3000, 30, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QualityPreset& p = qualityPreset(c.name);
    EXPECT_EQ(p.width, c.w);
    EXPECT_EQ(p.height, c.h);
    EXPECT_EQ(p.maxKbps, c.kbps);
    EXPECT_EQ(p.fps, c.fps);
    EXPECT_EQ(p.keepResolution, c.keepResolution);
    EXPECT_EQ(p.prefersVp8, c.vp8);
    EXPECT_FALSE(p.fromDisplay);
  }
  EXPECT_TRUE(qualityPreset("native").fromDisplay);
  EXPECT_EQ(qualityPreset("native").fps, 60);
}

TEST(Presets, AutoPresetByFirstScreenHeight) {
  EXPECT_EQ(autoPresetForHeight(std::nullopt), "high");
  const std::vector<std::pair<double, const char*>> cases = {
      {2160, "max"}, {2400, "max"},      {1440, "ultra"}, {2159.5, "ultra"}, {1080, "high"},
      {1439, "high"}, {900, "medium"},   {720, "medium"}, {719, "low"},      {0, "low"},
  };
  for (const auto& [h, name] : cases) EXPECT_EQ(autoPresetForHeight(h), name) << h;
}

TEST(Presets, ContentHintFromConfiguration) {
  EXPECT_EQ(contentHintFromConfig(std::nullopt), "motion");
  for (const char* v : {"detail", "DETAIL", "Detail"}) EXPECT_EQ(contentHintFromConfig(std::string(v)), "detail");
  for (const char* v : {"text", "motion", "", " detail"}) EXPECT_EQ(contentHintFromConfig(std::string(v)), "motion");
}

TEST(Presets, NativeBucket) {
  struct Case {
    double w, h;
    VideoTarget expected;
  };
  const std::vector<Case> cases = {
      {2560, 1600, {2560, 1600, 24576, 60}},
      {5120, 2880, {3840, 2160, 40000, 60}},  // 49766 clamped
      {1440, 900, {1440, 900, 7776, 60}},
      {1280, 720, {1280, 720, 6000, 60}},     // 5529 raised to the floor
      {1921.7, 1081.2, {1920, 1080, 12441, 60}},  // truncated, made even
      {3840, 2160, {3840, 2160, 40000, 60}},  // not capped: at the limit
      {3440, 1440, {3440, 1440, 29721, 60}},
      {6880, 2880, {5160, 2160, 40000, 60}},  // capped with its aspect: 21.5:9
      {4000, 1000, {8640, 2160, 40000, 60}},  // width alone triggers the cap, aspect kept
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    auto t = nativeBucket(c.w, c.h);
    ASSERT_TRUE(t);
    EXPECT_EQ(*t, c.expected);
  }
  for (auto [w, h] : std::vector<std::pair<double, double>>{
           {0, 1080}, {1920, 0}, {-1, 5}, {NAN, 1080}, {INFINITY, 1080}, {1, 1}}) {
    EXPECT_FALSE(nativeBucket(w, h)) << w << "x" << h;
  }
}

TEST(Presets, SizeRules) {
  const std::vector<std::pair<int64_t, int64_t>> round16 = {
      {1080, 1072}, {540, 528}, {1920, 1920}, {17, 16}, {15, 16}, {0, 16}, {-40, 16},
      {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max() / 16 * 16}};
  for (auto [in, out] : round16) EXPECT_EQ(roundDownTo16(in), out) << in;

  EXPECT_EQ(aspectWidth(1.6, 1080), 1728);         // 16:10
  EXPECT_EQ(aspectWidth(16.0 / 9.0, 1080), 1920);  // 16:9
  EXPECT_EQ(aspectWidth(0.001, 1080), 16);
  EXPECT_EQ(aspectWidth(1e300, 1080), std::numeric_limits<int64_t>::max() / 16 * 16);
}

TEST(Presets, BitrateForExplicitParameters) {
  EXPECT_EQ(autoBitrateKbps(1280, 720, 30), 2764);
  EXPECT_EQ(autoBitrateKbps(640, 360, 30), 2000);       // 691 raised to the floor
  EXPECT_EQ(autoBitrateKbps(3840, 2160, 120), 40000);   // 99532 capped
  EXPECT_EQ(autoBitrateKbps(1920, 1080, 60), 12441);
  EXPECT_FALSE(autoBitrateKbps(int64_t{1} << 32, int64_t{1} << 31, 1));  // w x h overflows
  EXPECT_FALSE(autoBitrateKbps(int64_t{1} << 31, int64_t{1} << 31, 4));  // x fps overflows
  EXPECT_EQ(autoBitrateKbps(int64_t{1} << 31, int64_t{1} << 31, 1), 40000);
}

TEST(Presets, IdleFrameFitsTheDisplay) {
  struct Case {
    PixelSize requested, display, expected;
  };
  const std::vector<Case> cases = {
      {{3840, 2160}, {1920, 1080}, {1920, 1080}},
      {{1000, 1000}, {1440, 900}, {900, 900}},    // s = 0.9
      {{1281, 720}, {1920, 1080}, {1280, 720}},   // only made even
      {{1280, 721}, {1920, 1080}, {1280, 720}},
      {{1280, 720}, {1280, 720}, {1280, 720}},    // equal: not scaled
      {{1280, 720}, {10, 10}, {16, 16}},          // at least 16
      {{17, 17}, {1920, 1080}, {16, 16}},
      {{0, 0}, {1920, 1080}, {0, 0}},             // passed on; the idle source clamps
      {{2560, 1440}, {1920, 1200}, {1920, 1080}}, // width decides
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.requested.width) + "x" + std::to_string(c.requested.height) + " on " +
                 std::to_string(c.display.width) + "x" + std::to_string(c.display.height));
    EXPECT_EQ(fitToDisplay(c.requested, c.display), c.expected);
  }
}

TEST(Presets, TruncateToInt) {
  EXPECT_EQ(truncateToInt(1919.9), 1919);
  EXPECT_EQ(truncateToInt(-3.7), -3);
  EXPECT_EQ(truncateToInt(NAN), 0);
  EXPECT_EQ(truncateToInt(1e300), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(truncateToInt(-1e300), std::numeric_limits<int64_t>::min());
}

}  // namespace
}  // namespace vq
