#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "base/random.h"

namespace vq::testing {

// Scripted randomness. uniform() returns the queued values in order (reduced
// modulo the bound, so a script never yields an out-of-range value) and 0 once
// the queue is empty; uuidV4() returns the queued UUIDs, then
// "00000000-0000-4000-8000-000000000001", "...0002" and so on. Every bound
// asked for is recorded. Thread-safe.
class FakeRandom final : public RandomSource {
public:
  FakeRandom() = default;
  explicit FakeRandom(std::initializer_list<uint64_t> values) : values_(values) {}

  void pushUniform(uint64_t value);
  void pushUuid(std::string uuid);

  uint64_t uniform(uint64_t bound) override;
  std::string uuidV4() override;

  std::vector<uint64_t> bounds() const;
  int uuidCalls() const;

private:
  mutable std::mutex mutex_;
  std::deque<uint64_t> values_;
  std::deque<std::string> uuids_;
  std::vector<uint64_t> bounds_;
  int uuidCalls_ = 0;
};

}  // namespace vq::testing
