#include "base/random.h"

#include <array>
#include <cstdlib>
#include <random>

#include <openssl/rand.h>

#include "base/log.h"
#include "base/sha256.h"

namespace vq {

namespace {

// Fills `out` from OpenSSL's generator. Should that ever fail, the kernel's
// generator (behind std::random_device on Linux) is the only acceptable
// substitute: PINs and identifiers must not come from a predictable source.
void secureBytes(uint8_t* out, std::size_t size) {
  if (RAND_bytes(out, static_cast<int>(size)) == 1) return;
  try {
    std::random_device device;
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(device());
    return;
  } catch (...) {
  }
  logLine("random: no secure random source is available");
  std::abort();
}

class SecureRandom final : public RandomSource {
public:
  uint64_t uniform(uint64_t bound) override {
    if (bound <= 1) return 0;
    // Values below `threshold` would make the low residues more likely
    // (2^64 is not a multiple of bound); draw again for those.
    const uint64_t threshold = (0 - bound) % bound;
    for (;;) {
      uint64_t r = 0;
      secureBytes(reinterpret_cast<uint8_t*>(&r), sizeof r);
      if (r >= threshold) return r % bound;
    }
  }

  std::string uuidV4() override {
    std::array<uint8_t, 16> b{};
    secureBytes(b.data(), b.size());
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    const std::string hex = toHex(b);
    return hex.substr(0, 8) + '-' + hex.substr(8, 4) + '-' + hex.substr(12, 4) + '-' + hex.substr(16, 4) + '-' +
           hex.substr(20);
  }
};

}  // namespace

RandomSource& secureRandom() {
  static SecureRandom source;
  return source;
}

}  // namespace vq
