#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/environment.h"

using vq::MapEnvironment;
using vq::parseDecimalInt;

TEST(ParseDecimalInt, AcceptsOnlySignedAsciiDigitsInRange) {
  constexpr auto kMin = std::numeric_limits<int64_t>::min();
  constexpr auto kMax = std::numeric_limits<int64_t>::max();
  const struct {
    const char* text;
    std::optional<int64_t> want;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"+42", 42},
      {"-42", -42},
      {"-0", 0},
      {"007", 7},
      {"9223372036854775807", kMax},
      {"-9223372036854775808", kMin},
      {"+0009223372036854775807", kMax},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {"--1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1\n", std::nullopt},
      {"1.0", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
      {"true", std::nullopt},
      {"1_000", std::nullopt},
      {"\xd9\xa3", std::nullopt},  // ARABIC-INDIC DIGIT THREE is not an ASCII digit
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseDecimalInt(c.text), c.want) << '"' << c.text << '"';
  }
  // An embedded NUL does not end the text early.
  EXPECT_EQ(parseDecimalInt(std::string_view("12\0" "3", 4)), std::nullopt);
}

TEST(Environment, HelpersDistinguishUnsetEmptyAndValues) {
  MapEnvironment env({{"EMPTY", ""}, {"ONE", "1"}, {"SPACED", " 1"}, {"NUM", "-12"}});
  EXPECT_EQ(env.get("EMPTY"), "");
  EXPECT_EQ(env.get("MISSING"), std::nullopt);

  EXPECT_TRUE(env.equals("ONE", "1"));
  EXPECT_FALSE(env.equals("SPACED", "1"));
  EXPECT_FALSE(env.equals("MISSING", ""));
  EXPECT_TRUE(env.equals("EMPTY", ""));

  EXPECT_EQ(env.nonEmpty("EMPTY"), std::nullopt);
  EXPECT_EQ(env.nonEmpty("SPACED"), " 1");

  EXPECT_EQ(env.integer("NUM"), -12);
  EXPECT_EQ(env.integer("SPACED"), std::nullopt);
  EXPECT_EQ(env.integer("EMPTY"), std::nullopt);
  EXPECT_EQ(env.integer("MISSING"), std::nullopt);

  env.set("ONE", "2");
  env.unset("NUM");
  env.unset("NEVER_SET");
  EXPECT_EQ(env.integer("ONE"), 2);
  EXPECT_EQ(env.get("NUM"), std::nullopt);
}

TEST(ProcessEnvironment, ReadsTheEnvironmentAtEachCall) {
  vq::ProcessEnvironment env;
  const char* name = "VQ_ENVIRONMENT_TEST_VARIABLE";
  ::unsetenv(name);
  EXPECT_EQ(env.get(name), std::nullopt);
  ::setenv(name, "", 1);
  EXPECT_EQ(env.get(name), "");
  ::setenv(name, "+5", 1);
  EXPECT_EQ(env.integer(name), 5);
  ::unsetenv(name);
  EXPECT_EQ(env.get(name), std::nullopt);
  EXPECT_EQ(env.get(std::string_view("PATH\0X", 6)), std::nullopt);
}
