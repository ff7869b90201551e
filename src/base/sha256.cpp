#include "base/sha256.h"

#include <cstdlib>

#include <openssl/evp.h>

#include "base/log.h"

namespace vq {

Sha256Digest sha256(std::string_view data) {
  Sha256Digest out{};
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), out.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != out.size()) {
    // Only a broken crypto library gets here; a made-up digest would silently
    // change identities derived from it, so stop.
    logLine("sha256: the crypto library failed to compute a digest");
    std::abort();
  }
  return out;
}

std::string toHex(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

}  // namespace vq
