#include "platform/x11/key_translation.h"

#include <utility>

namespace vq::x11 {

namespace {

// Keysym values (X11 keysymdef): Latin-1 keysyms equal their character codes.
constexpr uint32_t kReturn = 0xff0d, kEscape = 0xff1b, kTab = 0xff09, kBackSpace = 0xff08;
constexpr uint32_t kLeft = 0xff51, kUp = 0xff52, kRight = 0xff53, kDown = 0xff54;

// Virtual key code (ANSI position) → unshifted US keysym.
constexpr std::pair<uint16_t, uint32_t> kKeysyms[] = {
    {0, 'a'},   {1, 's'},   {2, 'd'},   {3, 'f'},  {4, 'h'},   {5, 'g'},  {6, 'z'},  {7, 'x'},
    {8, 'c'},   {9, 'v'},   {11, 'b'},  {12, 'q'}, {13, 'w'},  {14, 'e'}, {15, 'r'}, {16, 'y'},
    {17, 't'},  {18, '1'},  {19, '2'},  {20, '3'}, {21, '4'},  {22, '6'}, {23, '5'}, {24, '='},
    {25, '9'},  {26, '7'},  {27, '-'},  {28, '8'}, {29, '0'},  {30, ']'}, {31, 'o'}, {32, 'u'},
    {33, '['},  {34, 'i'},  {35, 'p'},  {37, 'l'}, {38, 'j'},  {39, '\''}, {40, 'k'}, {41, ';'},
    {42, '\\'}, {43, ','},  {44, '/'},  {45, 'n'}, {46, 'm'},  {47, '.'},
    {36, kReturn}, {48, kTab}, {49, ' '}, {51, kBackSpace}, {53, kEscape},
    {123, kLeft}, {124, kRight}, {125, kDown}, {126, kUp},
};

}  // namespace

std::optional<uint32_t> keysymForVirtualKey(uint16_t virtualKey) {
  for (const auto& [vk, sym] : kKeysyms) {
    if (vk == virtualKey) return sym;
  }
  return std::nullopt;
}

uint64_t modifierFlag(Modifier m) {
  static constexpr uint64_t kFlags[] = {0x20000, 0x40000, 0x80000, 0x100000};
  return kFlags[static_cast<int>(m)];
}

uint32_t modifierKeysym(Modifier m) {
  static constexpr uint32_t kSyms[] = {0xffe1 /* Shift_L */, 0xffe3 /* Control_L */, 0xffe9 /* Alt_L */,
                                       0xffeb /* Super_L */};
  return kSyms[static_cast<int>(m)];
}

ModifierPlan planModifiers(uint64_t flags, const std::array<bool, kModifierCount>& down) {
  ModifierPlan plan;
  for (std::size_t i = 0; i < kModifierCount; ++i) {
    const auto m = static_cast<Modifier>(i);
    const bool asked = (flags & modifierFlag(m)) != 0;
    if (asked && !down[i]) {
      plan.before.push_back({m, true});
      plan.after.push_back({m, false});
    } else if (!asked && down[i]) {
      plan.before.push_back({m, false});
    }
  }
  return plan;
}

}  // namespace vq::x11
