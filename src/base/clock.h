#pragma once

#include <cstdint>

#include "base/executor.h"

namespace vq {

// Wall and monotonic time. The system clock is the real one; tests use the
// ManualClock of tests/fakes.
class Clock {
public:
  Clock() = default;
  Clock(const Clock&) = delete;
  Clock& operator=(const Clock&) = delete;
  virtual ~Clock() = default;

  // Milliseconds since 1970-01-01 00:00 UTC, as a double with sub-millisecond part.
  virtual double wallMsExact() const = 0;
  // Nanoseconds since 1970-01-01 00:00 UTC.
  virtual int64_t wallNs() const = 0;
  // Monotonic nanoseconds since an arbitrary origin.
  virtual MonoNs monotonic() const = 0;

  // Milliseconds since 1970, truncated to an integer.
  int64_t wallMs() const { return static_cast<int64_t>(wallMsExact()); }
};

// The process's real clocks. Any thread.
Clock& systemClock();

}  // namespace vq
