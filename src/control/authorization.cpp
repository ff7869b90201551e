#include "control/authorization.h"

#include <algorithm>
#include <cstdio>

namespace vq {

std::string freshPIN(RandomSource& random) {
  const auto n = static_cast<unsigned>(random.uniform(1'000'000));
  char buf[16];
  std::snprintf(buf, sizeof buf, "%06u", n);
  return buf;
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
  const std::size_t n = std::max(a.size(), b.size());
  // Volatile keeps the compiler from turning the loop into an early-exit compare.
  volatile unsigned diff = a.size() != b.size() ? 1u : 0u;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned ca = i < a.size() ? static_cast<unsigned char>(a[i]) : 0u;
    const unsigned cb = i < b.size() ? static_cast<unsigned char>(b[i]) : 0u;
    diff = diff | (ca ^ cb);
  }
  return diff == 0;
}

MonoNs AuthThrottle::backoff(int failures, int free) {
  if (failures <= free) return MonoNs{0};
  const int doublings = failures - free - 1;
  const MonoNs cap = kMaxBackoff;
  MonoNs wait = kFirstBackoff;
  for (int i = 0; i < doublings && wait < cap; ++i) wait *= 2;
  return std::min(wait, cap);
}

bool AuthThrottle::mayAttempt() const {
  const MonoNs wait = std::max(backoff(peerFailures_, kFreePeerFailures),
                               backoff(processFailures_, kFreeProcessFailures));
  return wait == MonoNs{0} || clock_.monotonic() - lastFailure_ >= wait;
}

void AuthThrottle::recordFailure() {
  if (peerFailures_ < 1'000'000) ++peerFailures_;
  if (processFailures_ < 1'000'000) ++processFailures_;
  lastFailure_ = clock_.monotonic();
}

void AuthThrottle::reset() {
  peerFailures_ = 0;
  processFailures_ = 0;
}

}  // namespace vq
