#include <gtest/gtest.h>

#include <climits>

#include "input/key_table.h"
#include "platform/x11/key_translation.h"
#include "platform/x11/wheel_translation.h"

namespace vq::x11 {
namespace {

TEST(KeyTranslation, EveryKeyTheCoreSendsHasAKeysym) {
  for (const auto& entry : kKeyTable) {
    EXPECT_TRUE(keysymForVirtualKey(entry.virtualKey)) << entry.code;
  }
  const std::pair<uint16_t, uint32_t> spots[] = {
      {0, 'a'}, {11, 'b'}, {22, '6'}, {23, '5'}, {30, ']'}, {39, '\''}, {42, '\\'},
      {36, 0xff0d}, {51, 0xff08}, {49, ' '}, {123, 0xff51}, {126, 0xff52},
  };
  for (const auto& [vk, sym] : spots) EXPECT_EQ(keysymForVirtualKey(vk), sym) << vk;
  for (uint16_t unused : {10, 50, 52, 96, 127, 65535}) EXPECT_FALSE(keysymForVirtualKey(unused)) << unused;
}

TEST(KeyTranslation, ModifiersAroundAKey) {
  using M = Modifier;
  struct Case {
    const char* name;
    uint64_t flags;
    std::array<bool, kModifierCount> down;  // shift, control, alt, meta
    std::vector<ModifierStep> before, after;
  };
  const Case cases[] = {
      {"none", 0, {}, {}, {}},
      {"shift", 0x20000, {}, {{M::Shift, true}}, {{M::Shift, false}}},
      {"all four",
       0x1E0000,
       {},
       {{M::Shift, true}, {M::Control, true}, {M::Alt, true}, {M::Meta, true}},
       {{M::Shift, false}, {M::Control, false}, {M::Alt, false}, {M::Meta, false}}},
      {"already held", 0x40000, {false, true, false, false}, {}, {}},
      {"held but not asked", 0, {true, false, true, false}, {{M::Shift, false}, {M::Alt, false}}, {}},
      {"swap", 0x100000, {true, false, false, false}, {{M::Shift, false}, {M::Meta, true}}, {{M::Meta, false}}},
      {"other bits ignored", 0x10000 | 0x1, {}, {}, {}},
  };
  for (const auto& c : cases) {
    const ModifierPlan plan = planModifiers(c.flags, c.down);
    EXPECT_EQ(plan.before, c.before) << c.name;
    EXPECT_EQ(plan.after, c.after) << c.name;
  }
  EXPECT_EQ(modifierKeysym(M::Meta), 0xffebu) << "command is Super_L";
  EXPECT_EQ(modifierKeysym(M::Alt), 0xffe9u);
}

TEST(WheelTranslation, SmallDeltasAccumulateIntoClicks) {
  WheelAccumulator acc;
  int clicks = 0;
  for (int i = 0; i < 12; ++i) clicks += acc.add(10);
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(acc.remainder(), 20);
  EXPECT_EQ(acc.add(-40), 0) << "an opposite delta first uses up the remainder";
  EXPECT_EQ(acc.remainder(), -20);
  EXPECT_EQ(acc.add(-130), -3);
  EXPECT_EQ(acc.remainder(), 0);
  EXPECT_EQ(acc.add(INT32_MAX), WheelAccumulator::kMaxClicksPerEvent) << "capped per event";
  EXPECT_EQ(acc.add(INT32_MIN), -WheelAccumulator::kMaxClicksPerEvent);
}

TEST(WheelTranslation, Buttons) {
  struct Case {
    bool vertical;
    int32_t clicks;
    int button, count;
  };
  const Case cases[] = {{true, 2, 4, 2}, {true, -1, 5, 1}, {false, 3, 7, 3}, {false, -3, 6, 3},
                        {true, 0, 5, 0}, {false, INT32_MIN, 6, WheelAccumulator::kMaxClicksPerEvent}};
  for (const auto& c : cases) {
    const WheelClicks w = wheelButton(c.vertical, c.clicks);
    EXPECT_EQ(w.button, c.button) << c.clicks;
    EXPECT_EQ(w.count, c.count) << c.clicks;
  }
}

}  // namespace
}  // namespace vq::x11
