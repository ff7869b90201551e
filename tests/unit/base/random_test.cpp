#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/random.h"
#include "fakes/fake_random.h"

TEST(SecureRandom, UuidsAreCanonicalVersion4) {
  const std::regex canonical("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string u = vq::secureRandom().uuidV4();
    EXPECT_TRUE(std::regex_match(u, canonical)) << u;
    seen.insert(u);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(SecureRandom, UniformStaysInRangeAndReachesEveryValue) {
  auto& random = vq::secureRandom();
  EXPECT_EQ(random.uniform(1), 0u);
  EXPECT_EQ(random.uniform(0), 0u);  // no valid range: no crash, no out-of-range value
  std::vector<int> hits(6);
  for (int i = 0; i < 600; ++i) {
    const uint64_t v = random.uniform(6);
    ASSERT_LT(v, 6u);
    ++hits[v];
  }
  for (int h : hits) EXPECT_GT(h, 0);
  // A bound just above 2^63 rejects almost half the draws; it must still end.
  const uint64_t huge = (uint64_t{1} << 63) + 1;
  for (int i = 0; i < 50; ++i) EXPECT_LT(random.uniform(huge), huge);
}

TEST(FakeRandom, ReturnsTheScriptThenDefaults) {
  vq::testing::FakeRandom random{5, 17};
  random.pushUuid("11111111-2222-4333-8444-555555555555");
  EXPECT_EQ(random.uniform(10), 5u);
  EXPECT_EQ(random.uniform(10), 7u);  // reduced into range
  EXPECT_EQ(random.uniform(10), 0u);
  EXPECT_EQ(random.bounds(), (std::vector<uint64_t>{10, 10, 10}));
  EXPECT_EQ(random.uuidV4(), "11111111-2222-4333-8444-555555555555");
  EXPECT_EQ(random.uuidV4(), "00000000-0000-4000-8000-000000000002");
  EXPECT_EQ(random.uuidCalls(), 2);
}
