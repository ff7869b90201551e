#include <string>

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/text.h"

namespace {

// Readable names for the code points used below.
const std::string kCombiningAcute = "\xcc\x81";   // U+0301
const std::string kCombiningDot = "\xcc\x87";     // U+0307
const std::string kZwj = "\xe2\x80\x8d";          // U+200D
const std::string kWoman = "\xf0\x9f\x91\xa9";    // U+1F469
const std::string kGirl = "\xf0\x9f\x91\xa7";     // U+1F467
const std::string kFlagF = "\xf0\x9f\x87\xab";    // REGIONAL INDICATOR F
const std::string kFlagR = "\xf0\x9f\x87\xb7";    // REGIONAL INDICATOR R
const std::string kThumbsUp = "\xf0\x9f\x91\x8d"; // U+1F44D
const std::string kSkinTone = "\xf0\x9f\x8f\xbd"; // U+1F3FD
const std::string kReplacement = "\xef\xbf\xbd";  // U+FFFD

}  // namespace

TEST(Text, FullCaseMappingInTheRootLocale) {
  const struct {
    std::string in, lower, upper;
  } cases[] = {
      {"Team-A", "team-a", "TEAM-A"},
      {"  Mixed Case  ", "  mixed case  ", "  MIXED CASE  "},
      {"\xc4\xb0stanbul", "i" + kCombiningDot + "stanbul", "\xc4\xb0STANBUL"},  // İ: full, not Turkish, mapping
      {"Stra\xc3\x9f" "e", "stra\xc3\x9f" "e", "STRASSE"},                      // ß
      {"\xce\x9f\xce\x94\xce\x9f\xce\xa3", "\xce\xbf\xce\xb4\xce\xbf\xcf\x82", "\xce\x9f\xce\x94\xce\x9f\xce\xa3"},  // final sigma
      {"\xc3\x89" "COLE", "\xc3\xa9" "cole", "\xc3\x89" "COLE"},
      {kThumbsUp + "1", kThumbsUp + "1", kThumbsUp + "1"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vq::toLowerFull(c.in), c.lower) << c.in;
    EXPECT_EQ(vq::toUpperFull(c.in), c.upper) << c.in;
  }
}

TEST(Text, GraphemeClusters) {
  const std::string family = kWoman + kZwj + kWoman + kZwj + kGirl;
  const std::string eAcute = "e" + kCombiningAcute;
  const std::string flag = kFlagF + kFlagR;
  const std::string thumbs = kThumbsUp + kSkinTone;
  const std::string text = "a" + eAcute + family + flag + thumbs + "\r\n" + "z";

  EXPECT_EQ(vq::graphemeCount(""), 0u);
  EXPECT_EQ(vq::graphemeCount(text), 7u);  // a, é, family, flag, thumb, CR LF, z
  EXPECT_EQ(vq::graphemeCount(flag + flag + kFlagF), 3u);

  const struct {
    std::size_t n;
    std::string want;
  } cuts[] = {
      {0, ""},
      {1, "a"},
      {2, "a" + eAcute},
      {3, "a" + eAcute + family},
      {4, "a" + eAcute + family + flag},
      {5, "a" + eAcute + family + flag + thumbs},
      {6, "a" + eAcute + family + flag + thumbs + "\r\n"},
      {7, text},
      {100, text},
  };
  for (const auto& c : cuts) {
    EXPECT_EQ(vq::truncateGraphemes(text, c.n), c.want) << c.n;
  }
}

TEST(Text, IllFormedInputIsRepairedNotFatal) {
  const std::string bad = std::string("A\xff") + "b\xc3";
  EXPECT_EQ(vq::toLowerFull(bad), "a" + kReplacement + "b" + kReplacement);
  EXPECT_EQ(vq::toUpperFull("\xed\xa0\x80"), kReplacement + kReplacement + kReplacement);
  EXPECT_EQ(vq::graphemeCount(bad), 4u);
  const std::string cut = vq::truncateGraphemes(bad, 3);
  EXPECT_EQ(cut, "A" + kReplacement + "b");
  EXPECT_TRUE(vq::isValidUtf8(cut));
}
