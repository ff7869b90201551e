#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vq {

using Sha256Digest = std::array<uint8_t, 32>;

// The SHA-256 digest of the bytes of `data`.
Sha256Digest sha256(std::string_view data);

// Each byte as two lower-case hexadecimal digits, without separators.
std::string toHex(std::span<const uint8_t> bytes);

}  // namespace vq
