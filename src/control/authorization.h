#pragma once

// The PIN, its comparison and the brake on repeated wrong PINs.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/random.h"

namespace vq {

// Six decimal digits, uniformly drawn, leading zeros kept.
std::string freshPIN(RandomSource& random);

// Whole-string equality whose running time depends only on the longer length,
// not on where the strings differ.
bool constantTimeEquals(std::string_view a, std::string_view b);

// Counts wrong PINs for the current peer connection and for the whole process.
// A few failures are free; after them each failure makes the next attempt wait,
// twice as long each time, up to a cap. Attempts that arrive while waiting are
// refused without being checked (and do not count). A new peer connection
// forgets its own count, but not the process's, whose allowance is larger: a
// viewer that reconnects to try again still meets the brake.
class AuthThrottle {
public:
  static constexpr int kFreePeerFailures = 5;
  static constexpr int kFreeProcessFailures = 20;
  static constexpr std::chrono::seconds kFirstBackoff{2};
  static constexpr std::chrono::seconds kMaxBackoff{300};

  explicit AuthThrottle(const Clock& clock) : clock_(clock) {}

  // Whether an attempt arriving now may be checked.
  bool mayAttempt() const;
  void recordFailure();
  // A correct PIN, or a new PIN: both counts start again.
  void reset();
  // A new peer connection.
  void resetPeer() { peerFailures_ = 0; }

  int peerFailures() const { return peerFailures_; }
  int processFailures() const { return processFailures_; }
  // The wait that `failures` beyond `free` impose after the last of them.
  static MonoNs backoff(int failures, int free);

private:
  const Clock& clock_;
  int peerFailures_ = 0;
  int processFailures_ = 0;
  MonoNs lastFailure_{0};
};

}  // namespace vq
