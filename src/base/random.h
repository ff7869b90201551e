#pragma once

#include <cstdint>
#include <string>

namespace vq {

// A source of random numbers. The system one is cryptographically secure
// (OpenSSL's RAND_bytes); tests script their own. Any thread.
class RandomSource {
public:
  RandomSource() = default;
  RandomSource(const RandomSource&) = delete;
  RandomSource& operator=(const RandomSource&) = delete;
  virtual ~RandomSource() = default;

  // A uniformly distributed integer in [0, bound), bound > 0, without modulo bias.
  virtual uint64_t uniform(uint64_t bound) = 0;
  // A random version-4 UUID in canonical 36-character form (lower-case hex,
  // hyphens at 8-4-4-4-12).
  virtual std::string uuidV4() = 0;
};

// The process-wide cryptographically secure source.
RandomSource& secureRandom();

}  // namespace vq
