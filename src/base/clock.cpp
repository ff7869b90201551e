#include "base/clock.h"

#include <chrono>

namespace vq {

namespace {

class SystemClock final : public Clock {
public:
  double wallMsExact() const override {
    return static_cast<double>(wallNs()) / 1e6;
  }
  int64_t wallNs() const override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  MonoNs monotonic() const override {
    return std::chrono::duration_cast<MonoNs>(std::chrono::steady_clock::now().time_since_epoch());
  }
};

}  // namespace

Clock& systemClock() {
  static SystemClock clock;
  return clock;
}

}  // namespace vq
