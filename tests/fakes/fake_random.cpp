#include "fakes/fake_random.h"

#include <cstdio>

namespace vq::testing {

void FakeRandom::pushUniform(uint64_t value) {
  std::lock_guard lock(mutex_);
  values_.push_back(value);
}

void FakeRandom::pushUuid(std::string uuid) {
  std::lock_guard lock(mutex_);
  uuids_.push_back(std::move(uuid));
}

uint64_t FakeRandom::uniform(uint64_t bound) {
  std::lock_guard lock(mutex_);
  bounds_.push_back(bound);
  if (values_.empty() || bound == 0) return 0;
  const uint64_t v = values_.front();
  values_.pop_front();
  return v % bound;
}

std::string FakeRandom::uuidV4() {
  std::lock_guard lock(mutex_);
  ++uuidCalls_;
  if (!uuids_.empty()) {
    std::string u = std::move(uuids_.front());
    uuids_.pop_front();
    return u;
  }
  char buf[40];
  std::snprintf(buf, sizeof buf, "00000000-0000-4000-8000-%012x", static_cast<unsigned>(uuidCalls_));
  return buf;
}

std::vector<uint64_t> FakeRandom::bounds() const {
  std::lock_guard lock(mutex_);
  return bounds_;
}

int FakeRandom::uuidCalls() const {
  std::lock_guard lock(mutex_);
  return uuidCalls_;
}

}  // namespace vq::testing
