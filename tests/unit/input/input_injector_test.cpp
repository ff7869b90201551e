#include "input/input_injector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/log.h"
#include "fakes/fake_input_sink.h"
#include "fakes/fake_screens.h"

namespace vq {
namespace {

using testing::FakeInputSink;
using testing::FakeScreens;
using Mouse = FakeInputSink::Mouse;

class InputInjectorTest : public ::testing::Test {
protected:
  void SetUp() override {
    previous_ = setLogSink([this](std::string_view l) { logs.emplace_back(l); });
  }
  void TearDown() override { setLogSink(previous_); }

  FakeScreens screens;
  FakeInputSink sink;
  InputInjector input{screens, sink};
  std::vector<std::string> logs;

private:
  LogSink previous_;
};

struct MapCase {
  const char* name;
  Rect frame;
  double rotation;
  bool top;
  double nx, ny;
  Point expected;
};

TEST_F(InputInjectorTest, MapsNormalisedCoordinatesOntoTheTargetDisplay) {
  const Rect f{100, 50, 800, 600};
  const MapCase cases[] = {
      {"min corner", f, 0, true, 0, 0, {100, 50}},
      {"max corner", f, 0, true, 1, 1, {900, 650}},
      {"centre", f, 0, true, 0.5, 0.25, {500, 200}},
      {"clamped", f, 0, true, 1.5, -0.2, {900, 50}},
      {"infinite clamped", f, 0, true, -INFINITY, INFINITY, {100, 650}},
      {"bottom origin top edge", f, 0, false, 0, 0, {100, 650}},
      {"bottom origin", f, 0, false, 0.5, 0.25, {500, 500}},
      {"rot90 origin", f, 90, true, 0, 0, {900, 50}},
      {"rot90", f, 90, true, 0.25, 0.5, {100 + 800 - 300, 50 + 200}},
      {"rot180", f, 180, true, 0.25, 0.5, {100 + 600, 50 + 300}},
      {"rot270", f, 270, true, 0.25, 0.5, {100 + 300, 50 + 600 - 200}},
      {"rot270 bottom", f, 270, false, 0.25, 0.5, {100 + 300, 50 + 200}},
      {"rotation truncated", f, 90.9, true, 0, 0, {900, 50}},
      {"other rotation ignored", f, 45, true, 0.5, 0.5, {500, 350}},
  };
  for (const auto& c : cases) {
    screens.setDisplays({{ScreenInfo{c.frame, 7}, c.frame, c.rotation}});
    input.setTargetScreen(0);
    input.originFromTop = c.top;
    EXPECT_EQ(input.toPoint(c.nx, c.ny), c.expected) << c.name;
  }
}

TEST_F(InputInjectorTest, PointModeUsesTheScreenFramePixelModeTheDisplayBounds) {
  // A display whose pixel bounds differ from its frame in points (a scaled display).
  screens.setDisplays({{ScreenInfo{{0, 0, 1440, 900}, 1}, Rect{0, 0, 2880, 1800}, 0}});
  EXPECT_EQ(input.toPoint(1, 1), (Point{1440, 900})) << "first screen before any selection";
  input.usePointMapping = false;
  EXPECT_EQ(input.toPoint(1, 1), (Point{2880, 1800})) << "first display's bounds before any selection";

  screens.setDisplays({{ScreenInfo{{0, 0, 100, 100}, 1}, Rect{0, 0, 100, 100}, 0},
                       {ScreenInfo{{100, 0, 1440, 900}, 2}, Rect{100, 0, 2880, 1800}, 0}});
  input.setTargetScreen(1);
  EXPECT_EQ(input.toPoint(1, 1), (Point{2980, 1800}));
  input.usePointMapping = true;
  EXPECT_EQ(input.toPoint(1, 1), (Point{1540, 900}));
}

TEST_F(InputInjectorTest, FallbacksWithoutDisplayNumberOrScreens) {
  input.usePointMapping = false;
  screens.setDisplays({{ScreenInfo{{10, 20, 300, 200}, std::nullopt}, std::nullopt, 0}});
  EXPECT_EQ(input.toPoint(1, 1), (Point{310, 220})) << "first screen's frame";

  screens.clear();
  EXPECT_EQ(input.toPoint(0.5, 0.5), (Point{0, 0})) << "pixel mode, nothing at all";
  input.usePointMapping = true;
  EXPECT_EQ(input.toPoint(0.7, 0.2), (Point{0, 0})) << "point mode falls back to pixel mode";
}

TEST_F(InputInjectorTest, SetTargetScreenSelectsAndLogs) {
  screens.setDisplays({{ScreenInfo{{0, 0, 1920, 1080}, 11}, Rect{0, 0, 1920, 1080}, 0},
                       {ScreenInfo{{1920, 0, 1280, 1024}, 12}, Rect{1920, 0, 1280, 1024}, 90}});
  input.setTargetScreen(1);
  EXPECT_EQ(input.targetDisplayID, 12u);
  EXPECT_EQ(input.targetRotation, 90);
  EXPECT_EQ(input.targetFrame, (Rect{1920, 0, 1280, 1024}));
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0], "[input] target display id=12 rotation=90 bounds={{1920, 0}, {1280, 1024}}");

  for (int64_t outOfRange : {2, 99, -1}) {
    input.setTargetScreen(outOfRange);
    EXPECT_EQ(input.targetDisplayID, 11u) << outOfRange;
    EXPECT_EQ(input.targetRotation, 0) << outOfRange;
  }

  logs.clear();
  screens.setDisplays({{ScreenInfo{{0, 0, 800.5, 600}, std::nullopt}, std::nullopt, 0}});
  input.setTargetScreen(0);
  EXPECT_FALSE(input.targetDisplayID);
  EXPECT_EQ(input.targetFrame, (Rect{0, 0, 800.5, 600}));
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0], "[input] fallback target frame={{0, 0}, {800.5, 600}} (points)");

  logs.clear();
  screens.clear();
  input.setTargetScreen(0);
  EXPECT_FALSE(input.targetScreen);
  EXPECT_FALSE(input.targetFrame);
  EXPECT_TRUE(logs.empty());
}

TEST_F(InputInjectorTest, ModeAndOriginLogLines) {
  input.setMappingMode(false);
  input.setMappingMode(true);
  input.setOrigin(false);
  input.setOrigin(true);
  EXPECT_EQ(logs, (std::vector<std::string>{"[input] mapping mode=pixels", "[input] mapping mode=points",
                                            "[input] origin=bottom", "[input] origin=top"}));
  EXPECT_TRUE(input.usePointMapping);
  EXPECT_TRUE(input.originFromTop);
}

class InputEventsTest : public InputInjectorTest {
protected:
  void SetUp() override {
    InputInjectorTest::SetUp();
    screens.addScreen({0, 0, 1000, 500}, 1);
  }
};

TEST_F(InputEventsTest, ButtonsAndTheHeldButtonDragRule) {
  struct Step {
    const char* what;
    int64_t button;
    std::vector<Mouse> expected;
  };
  const Step steps[] = {
      {"move", 0, {{5, 100, 50, 0, {}}}},
      {"down", 2, {{3, 100, 50, 1, {}}}},
      {"move", 0, {{7, 100, 50, 1, {}}}},  // right drag
      {"up", 2, {{4, 100, 50, 1, {}}}},
      {"move", 0, {{5, 100, 50, 0, {}}}},
      {"up", 0, {{2, 100, 50, 0, {}}}},  // a release without a press is still posted
      {"down", 0, {{1, 100, 50, 0, {}}}},
      {"move", 0, {{6, 100, 50, 0, {}}}},  // left drag
      {"up", 2, {{4, 100, 50, 1, {}}}},   // any release clears the held button
      {"move", 0, {{5, 100, 50, 0, {}}}},
      {"down", 1, {{25, 100, 50, 2, {}}}},  // middle: other-button types, button 2
      {"move", 0, {{27, 100, 50, 2, {}}}},
      {"up", 1, {{26, 100, 50, 2, {}}}},
      {"down", 9, {{1, 100, 50, 0, {}}}},  // unknown viewer buttons are the main one
      {"up", -1, {{2, 100, 50, 0, {}}}},
      {"click", 2, {{3, 100, 50, 1, {}}, {4, 100, 50, 1, {}}}},
      {"move", 0, {{5, 100, 50, 0, {}}}},
  };
  for (const auto& s : steps) {
    sink.clearEvents();
    const std::string what = s.what;
    if (what == "move") input.move(0.1, 0.1);
    if (what == "down") input.mouseDown(0.1, 0.1, s.button);
    if (what == "up") input.mouseUp(0.1, 0.1, s.button);
    if (what == "click") input.click(0.1, 0.1, s.button);
    EXPECT_EQ(sink.mouseEvents(), s.expected) << what << " " << s.button;
  }
}

TEST_F(InputEventsTest, DoubleClickPostsTwoPairsAndLeavesTheHeldButtonAlone) {
  input.mouseDown(0, 0, 2);
  sink.clearEvents();
  input.doubleClick(0.5, 0.5, 0);
  const std::vector<Mouse> expected = {
      {1, 500, 250, 0, 1}, {2, 500, 250, 0, 1}, {1, 500, 250, 0, 2}, {2, 500, 250, 0, 2}};
  EXPECT_EQ(sink.mouseEvents(), expected);
  EXPECT_EQ(input.mouseDownButton, 1);
}

TEST_F(InputEventsTest, StateChangesEvenWhenPostingFails) {
  sink.setFailPosting(true);
  input.mouseDown(0, 0, 2);
  EXPECT_EQ(input.mouseDownButton, 1);
  input.click(0, 0, 0);
  EXPECT_FALSE(input.mouseDownButton);
  EXPECT_TRUE(sink.events().empty());
}

TEST_F(InputEventsTest, WheelNegatesVerticalAndClampsToInt32) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  struct Case {
    double dx, dy;
    int32_t wheel1, wheel2;
  };
  const Case cases[] = {
      {10, 20, -20, 10},
      {0, 0, 0, 0},
      {0.9, -1.9, 1, 0},
      {-2.7, 3.99, -3, -2},
      {1e12, -1e12, kMax, kMax},
      {-1e300, 1e300, kMin, kMin},
      {INFINITY, -INFINITY, kMax, kMax},
      {NAN, NAN, 0, 0},
  };
  for (const auto& c : cases) {
    sink.clearEvents();
    input.wheel(c.dx, c.dy);
    ASSERT_EQ(sink.scrollEvents().size(), 1u);
    EXPECT_EQ(sink.scrollEvents()[0], (FakeInputSink::Scroll{c.wheel1, c.wheel2})) << c.dx << " " << c.dy;
  }
}

TEST_F(InputEventsTest, KeysCarryExactlyTheAskedFlags) {
  using Mods = std::map<std::string, bool>;
  struct Case {
    std::string code;
    bool down;
    Mods mods;
    std::optional<FakeInputSink::Key> expected;
  };
  const Case cases[] = {
      {"KeyA", true, {}, FakeInputSink::Key{0, true, 0}},
      {"KeyA", false, {{"shift", true}}, FakeInputSink::Key{0, false, 0x20000}},
      {"NumpadEnter", true, {}, FakeInputSink::Key{36, true, 0}},
      {"KeyC", true, {{"ctrl", true}, {"alt", true}}, FakeInputSink::Key{8, true, 0xC0000}},
      {"KeyV", true, {{"meta", true}, {"shift", false}}, FakeInputSink::Key{9, true, 0x100000}},
      {"Tab", true, {{"shift", true}, {"ctrl", true}, {"alt", true}, {"meta", true}},
       FakeInputSink::Key{48, true, 0x1E0000}},
      {"Space", true, {{"super", true}, {"Shift", true}}, FakeInputSink::Key{49, true, 0}},
      {"F5", true, {{"shift", true}}, std::nullopt},
      {"", true, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    sink.clearEvents();
    input.key(c.code, c.down, c.mods);
    const auto keys = sink.keyEvents();
    if (c.expected) {
      ASSERT_EQ(keys.size(), 1u) << c.code;
      EXPECT_EQ(keys[0], *c.expected) << c.code;
    } else {
      EXPECT_TRUE(sink.events().empty()) << c.code;
    }
  }
}

TEST_F(InputInjectorTest, EnsureAccessibilityPromptsEveryTimeAndLogsWhenRefused) {
  EXPECT_TRUE(input.ensureAccessibility());
  EXPECT_TRUE(logs.empty());
  sink.setTrusted(false);
  EXPECT_FALSE(input.ensureAccessibility());
  EXPECT_EQ(sink.trustQueries(), (std::vector<bool>{true, true}));
  EXPECT_EQ(logs, (std::vector<std::string>{
                      "[control] Accessibility permission required: System Settings → Privacy & Security → "
                      "Accessibility"}));
}

}  // namespace
}  // namespace vq
