#include "input/key_table.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "input/input_injector.h"

namespace vq {
namespace {

TEST(KeyTable, NamesAreUniqueAndCodesAreDistinctExceptTheTwoEnterKeys) {
  EXPECT_EQ(kKeyTable.size(), 56u);
  std::set<std::string_view> names;
  std::map<uint16_t, int> uses;
  for (const auto& e : kKeyTable) {
    EXPECT_TRUE(names.insert(e.code).second) << e.code;
    ++uses[e.virtualKey];
  }
  for (const auto& [code, n] : uses) EXPECT_EQ(n, code == 36 ? 2 : 1) << code;
}

TEST(KeyTable, Lookup) {
  // The irregular corners of the ANSI layout codes, and names that must miss.
  const std::pair<const char*, std::optional<uint16_t>> cases[] = {
      {"KeyA", 0},         {"KeyB", 11},       {"KeyQ", 12},     {"Digit5", 23},     {"Digit6", 22},
      {"Digit0", 29},      {"Equal", 24},      {"Minus", 27},    {"BracketRight", 30}, {"Quote", 39},
      {"Period", 47},      {"Enter", 36},      {"NumpadEnter", 36}, {"Escape", 53},   {"Backspace", 51},
      {"ArrowUp", 126},    {"Space", 49},      {"Tab", 48},
      {"F5", std::nullopt}, {"keya", std::nullopt}, {"KeyA ", std::nullopt}, {"", std::nullopt},
      {"Backquote", std::nullopt}, {"ShiftLeft", std::nullopt}, {"Numpad1", std::nullopt},
      {"Delete", std::nullopt},
  };
  for (const auto& [name, code] : cases) {
    EXPECT_EQ(lookupKeyCode(name), code) << name;
    EXPECT_EQ(InputInjector::keyCode(name), code) << name;
  }
}

}  // namespace
}  // namespace vq
