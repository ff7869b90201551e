#include "control/authorization.h"

#include <gtest/gtest.h>

#include "control/codec_preferences.h"
#include "fakes/fake_random.h"
#include "fakes/manual_executor.h"

namespace vq {
namespace {

using namespace std::chrono_literals;

TEST(Pin, SixDigitsWithLeadingZeros) {
  testing::FakeRandom random{0, 42, 999999, 123456, 100000};
  for (const char* expected : {"000000", "000042", "999999", "123456", "100000"}) {
    EXPECT_EQ(freshPIN(random), expected);
  }
  for (uint64_t bound : random.bounds()) EXPECT_EQ(bound, 1000000u);
}

TEST(ConstantTimeEquals, WholeStringEquality) {
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  const Case cases[] = {
      {"123456", "123456", true}, {"", "", true},          {"123456", "123457", false},
      {"123456", "12345", false}, {"12345", "123456", false}, {"", "0", false},
      {"123456 ", "123456", false}, {std::string_view("12\0", 3), "12", false},
  };
  for (const auto& c : cases) EXPECT_EQ(constantTimeEquals(c.a, c.b), c.equal) << c.a << " vs " << c.b;
}

TEST(AuthThrottle, BackoffDoublesFromTwoSecondsAndCaps) {
  const std::pair<int, MonoNs> cases[] = {{0, 0s}, {5, 0s},  {6, 2s},  {7, 4s},    {8, 8s},
                                          {13, 256s}, {14, 300s}, {15, 300s}, {100000, 300s}};
  for (const auto& [failures, wait] : cases) {
    EXPECT_EQ(AuthThrottle::backoff(failures, 5), wait) << failures;
  }
}

TEST(AuthThrottle, PeerAndProcessCounts) {
  testing::ManualClock clock;
  AuthThrottle t(clock);
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(t.mayAttempt());
    t.recordFailure();
  }
  EXPECT_TRUE(t.mayAttempt()) << "five failures are free";
  t.recordFailure();
  EXPECT_FALSE(t.mayAttempt());
  clock.advance(2s - 1ns);
  EXPECT_FALSE(t.mayAttempt());
  clock.advance(1ns);
  EXPECT_TRUE(t.mayAttempt());

  // A new connection starts its own count again; the process keeps counting and
  // brakes after its larger allowance even across reconnections.
  int failures = t.processFailures();
  while (failures < AuthThrottle::kFreeProcessFailures) {
    t.resetPeer();
    EXPECT_TRUE(t.mayAttempt()) << failures;
    t.recordFailure();
    ++failures;
  }
  t.resetPeer();
  EXPECT_TRUE(t.mayAttempt());
  t.recordFailure();
  t.resetPeer();
  EXPECT_FALSE(t.mayAttempt()) << "reconnecting does not lift the process-wide brake";
  clock.advance(2s);
  EXPECT_TRUE(t.mayAttempt());

  t.reset();
  EXPECT_EQ(t.peerFailures(), 0);
  EXPECT_EQ(t.processFailures(), 0);
  EXPECT_TRUE(t.mayAttempt());
}

TEST(CodecPreferences, CodecNames) {
  using Stored = std::optional<std::optional<std::string>>;
  const std::pair<const char*, Stored> cases[] = {
      {"h264", Stored{"h264"}}, {"VP8", Stored{"vp8"}}, {"Vp9", Stored{"vp9"}}, {"av1", Stored{"av1"}},
      {"AV01", Stored{"av1"}},  {"AUTO", Stored{std::optional<std::string>{}}},
      {"h265", std::nullopt},   {" h264", std::nullopt}, {"", std::nullopt},  {"H.264", std::nullopt},
  };
  for (const auto& [name, stored] : cases) EXPECT_EQ(acceptCodecName(name), stored) << name;
}

TEST(CodecPreferences, Profiles) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"baseline31", "42e01f"}, {"MAIN31", "4d001f"},     {"high31", "64001f"},
      {"Baseline42", "42e01f"}, {"MAIN42", "4d001f"},     {"high42", "64001f"},
      {"42E01F", "42E01F"},     {"640c34", "640c34"},     {"main", std::nullopt},
      {"64001", std::nullopt},  {"64001f0", std::nullopt}, {"4d001g", std::nullopt},
      {"42e01f\r\na=x", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& [name, stored] : cases) EXPECT_EQ(acceptH264Profile(name), stored) << name;
}

}  // namespace
}  // namespace vq
