#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vq {

// One row of the key table: a DOM KeyboardEvent "code" name and the virtual key
// code of the same physical key on an ANSI keyboard (the core's key model).
struct KeyTableEntry {
  std::string_view code;
  uint16_t virtualKey;
};

// Every key the viewer can press. Keys outside it (function keys, Delete, Home,
// End, paging, the keypad except Enter, Backquote, the modifiers) are not sent:
// modifiers travel as flags on key events. "NumpadEnter" deliberately gives the
// main Return key's code.
inline constexpr std::size_t kKeyTableSize = 56;
extern const std::array<KeyTableEntry, kKeyTableSize> kKeyTable;

// Exact, case-sensitive lookup; absent for names not in the table.
std::optional<uint16_t> lookupKeyCode(std::string_view code);

}  // namespace vq
