#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/json.h"

using vq::Json;

TEST(Utf8, StrictValidation) {
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ascii", true},
      {"\xc3\xa9", true},              // é
      {"\xe2\x82\xac", true},          // €
      {"\xf0\x9f\x98\x80", true},      // U+1F600
      {"\xf4\x8f\xbf\xbf", true},      // U+10FFFF
      {std::string("a\0b", 3), true},  // NUL is a valid code point
      {"\xc0\xaf", false},             // overlong "/"
      {"\xe0\x80\xaf", false},         // overlong "/", three bytes
      {"\xf0\x80\x80\xaf", false},     // overlong "/", four bytes
      {"\xed\xa0\x80", false},         // surrogate U+D800
      {"\xed\xbf\xbf", false},         // surrogate U+DFFF
      {"\xf4\x90\x80\x80", false},     // U+110000
      {"\xf5\x80\x80\x80", false},
      {"\xff", false},
      {"\x80", false},                 // lone continuation
      {"\xc3", false},                 // truncated at the end
      {"\xe2\x82", false},
      {"\xe2\x28\xa1", false},         // bad continuation
      {"ok\xc3(", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vq::isValidUtf8(c.text), c.valid) << testing::PrintToString(c.text);
  }
}

TEST(ParseJsonObject, AcceptsObjectsOnlyAndNeverThrows) {
  EXPECT_EQ(vq::parseJsonObject(R"({"type":"ping","n":1})"), (Json{{"type", "ping"}, {"n", 1}}));
  EXPECT_EQ(vq::parseJsonObject(" {} \n"), Json::object());
  for (const char* bad : {"", "[]", "1", "\"s\"", "null", "{", "{\"a\":}", "{} {}", "{\"a\":1,}", "{'a':1}",
                          "{\"a\":\"\xc3\"}", "{\"a\":1}\xff"}) {
    EXPECT_EQ(vq::parseJsonObject(bad), std::nullopt) << testing::PrintToString(std::string(bad));
  }
  // Escaped code points are fine, escaped lone surrogates are not text.
  EXPECT_EQ(vq::getString(*vq::parseJsonObject(R"({"e":"\u00e9"})"), "e"), "\xc3\xa9");
  EXPECT_EQ(vq::parseJsonObject(R"({"s":"\ud800"})"), std::nullopt);
}

TEST(ParseJsonObject, RefusesDeepNestingButNotBracketsInStrings) {
  std::string deep = "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  EXPECT_EQ(vq::parseJsonObject(deep), std::nullopt);
  std::string shallow = "{\"a\":" + std::string(50, '[') + std::string(50, ']') + "}";
  EXPECT_TRUE(vq::parseJsonObject(shallow));
  std::string inString = "{\"a\":\"" + std::string(1000, '[') + "\\\"" + "\"}";
  auto parsed = vq::parseJsonObject(inString);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(vq::getString(*parsed, "a")->size(), 1001u);
}

TEST(ToCompactJson, WritesCompactUtf8AndFailsOnInvalidText) {
  EXPECT_EQ(vq::toCompactJson(Json{{"b", true}, {"t", "caf\xc3\xa9"}}), R"({"b":true,"t":"café"})");
  EXPECT_EQ(vq::toCompactJson(Json{{"t", "bad\xc3"}}), std::nullopt);
}

TEST(TypedMembers, WrongTypeCountsAsMissing) {
  const Json obj = *vq::parseJsonObject(R"({
    "int": 7, "neg": -7, "one_point_zero": 1.0, "one_point_five": 1.5, "big": 1e30,
    "two63": 9223372036854775808, "max": 9223372036854775807, "min": -9223372036854775808,
    "two63f": 9223372036854775808.0, "minf": -9223372036854775808.0, "minus_zero": -0.0,
    "i32max": 2147483647, "i32over": 2147483648, "i32min": -2147483648,
    "str": "1", "bool": true, "null": null, "arr": [1], "obj": {"x": true, "y": false},
    "mixed": {"x": true, "y": 1}, "empty": {}
  })");

  const struct {
    const char* key;
    std::optional<int64_t> i64;
    std::optional<int32_t> i32;
  } ints[] = {
      {"int", 7, 7},
      {"neg", -7, -7},
      {"one_point_zero", 1, 1},
      {"one_point_five", std::nullopt, std::nullopt},
      {"big", std::nullopt, std::nullopt},
      {"two63", std::nullopt, std::nullopt},
      {"max", INT64_MAX, std::nullopt},
      {"min", INT64_MIN, std::nullopt},
      {"two63f", std::nullopt, std::nullopt},
      {"minf", INT64_MIN, std::nullopt},
      {"minus_zero", 0, 0},
      {"i32max", 2147483647, 2147483647},
      {"i32over", 2147483648, std::nullopt},
      {"i32min", -2147483648LL, INT32_MIN},
      {"str", std::nullopt, std::nullopt},
      {"bool", std::nullopt, std::nullopt},
      {"null", std::nullopt, std::nullopt},
      {"arr", std::nullopt, std::nullopt},
      {"absent", std::nullopt, std::nullopt},
  };
  for (const auto& c : ints) {
    EXPECT_EQ(vq::getInt64(obj, c.key), c.i64) << c.key;
    EXPECT_EQ(vq::getInt32(obj, c.key), c.i32) << c.key;
  }

  EXPECT_EQ(vq::getNumber(obj, "one_point_five"), 1.5);
  EXPECT_EQ(vq::getNumber(obj, "int"), 7.0);
  EXPECT_EQ(vq::getNumber(obj, "str"), std::nullopt);

  EXPECT_EQ(vq::getString(obj, "str"), "1");
  EXPECT_EQ(vq::getString(obj, "int"), std::nullopt);
  EXPECT_EQ(vq::getBool(obj, "bool"), true);
  EXPECT_EQ(vq::getBool(obj, "int"), std::nullopt);
  EXPECT_EQ(vq::getBool(obj, "str"), std::nullopt);

  ASSERT_NE(vq::getObject(obj, "obj"), nullptr);
  EXPECT_EQ(vq::getObject(obj, "arr"), nullptr);
  EXPECT_EQ(vq::member(obj, "absent"), nullptr);
  EXPECT_NE(vq::member(obj, "null"), nullptr);

  EXPECT_EQ(vq::getBoolMap(obj, "obj"), (std::map<std::string, bool>{{"x", true}, {"y", false}}));
  EXPECT_EQ(vq::getBoolMap(obj, "empty"), (std::map<std::string, bool>{}));
  EXPECT_EQ(vq::getBoolMap(obj, "mixed"), std::nullopt);
  EXPECT_EQ(vq::getBoolMap(obj, "arr"), std::nullopt);

  // A non-object has no members.
  for (const Json& notObject : {Json::array({1}), Json("int"), Json(nullptr)}) {
    EXPECT_EQ(vq::member(notObject, "int"), nullptr);
    EXPECT_EQ(vq::getInt64(notObject, "int"), std::nullopt);
  }
}
