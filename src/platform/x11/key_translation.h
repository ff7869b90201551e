#pragma once

// The X-free half of the XTest input adapter: which X keysym a virtual key
// code (the core's ANSI-position codes) stands for, and which modifier keys
// must go down or up around a key event so that the X server sees exactly the
// modifier flags asked for.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace vq::x11 {

// The unshifted keysym of the key at that position on a US keyboard (capitals
// and shifted symbols come from the shift flag, not from the keysym). Absent for
// codes the core never sends.
std::optional<uint32_t> keysymForVirtualKey(uint16_t virtualKey);

// The four modifiers of the input model, in flag order.
enum class Modifier { Shift = 0, Control = 1, Alt = 2, Meta = 3 };
inline constexpr std::size_t kModifierCount = 4;
// 0x20000, 0x40000, 0x80000, 0x100000.
uint64_t modifierFlag(Modifier m);
// The left-hand key that stands for the modifier: Shift_L, Control_L, Alt_L,
// and Super_L for meta (the command key).
uint32_t modifierKeysym(Modifier m);

struct ModifierStep {
  Modifier modifier;
  bool press;  // false: release every key of that modifier that is down
  bool operator==(const ModifierStep&) const = default;
};

// What to do around one key event. `before` makes the held modifiers equal the
// asked ones: asked but up → press; down but not asked → release. `after`
// releases what `before` pressed, so that no modifier is left down by us.
struct ModifierPlan {
  std::vector<ModifierStep> before;
  std::vector<ModifierStep> after;
};
ModifierPlan planModifiers(uint64_t flags, const std::array<bool, kModifierCount>& down);

}  // namespace vq::x11
