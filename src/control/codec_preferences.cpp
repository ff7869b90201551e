#include "control/codec_preferences.h"

#include <array>
#include <utility>

namespace vq {

namespace {

// Only ASCII letters can match the names below, so ASCII folding is the full
// comparison.
std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

constexpr std::array<std::string_view, 5> kCodecs = {"h264", "vp8", "vp9", "av1", "av01"};

// The ...42 names give the same ids as the ...31 ones (level 3.1).
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kProfiles = {{
    {"baseline31", "42e01f"},
    {"main31", "4d001f"},
    {"high31", "64001f"},
    {"baseline42", "42e01f"},
    {"main42", "4d001f"},
    {"high42", "64001f"},
}};

}  // namespace

std::optional<std::optional<std::string>> acceptCodecName(std::string_view requested) {
  const std::string name = asciiLower(requested);
  if (name == "auto") return std::optional<std::string>{};
  if (name == "av01") return std::optional<std::string>{"av1"};
  for (std::string_view c : kCodecs) {
    if (name == c) return std::optional<std::string>{name};
  }
  return std::nullopt;
}

std::optional<std::string> acceptH264Profile(std::string_view requested) {
  const std::string name = asciiLower(requested);
  for (const auto& [profile, id] : kProfiles) {
    if (name == profile) return std::string(id);
  }
  if (requested.size() != 6) return std::nullopt;
  for (char c : requested) {
    if (!isHex(c)) return std::nullopt;
  }
  return std::string(requested);
}

}  // namespace vq
