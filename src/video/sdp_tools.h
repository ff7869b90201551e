#pragma once

// Text rewriting of the offer SDP: codec order, H.264 profile-level-id and the
// x-google bitrate hints. Pure functions: whole text in, whole text out; none
// keeps state and none fails (text that matches no pattern passes through).
//
// Line model: the text is cut at every LF; a CR right before an LF belongs to
// the line break. Rewritten texts are joined with LF, empty lines (and the empty
// piece after a final break) are kept.

#include <cstdint>
#include <optional>
#include <string>

namespace vq {

namespace SdpTools {

// Moves the H.264 payload types to the front of the first m=video format list.
std::string preferH264(const std::string& sdp);
// Same for `codecName`, compared without regard to case.
std::string preferCodec(const std::string& sdp, const std::string& codecName);
// Sets or appends profile-level-id (lower-cased `profileHex`) in every fmtp line
// that carries an H.264 parameter.
std::string rewriteH264Profile(const std::string& sdp, const std::string& profileHex);
// Rewrites the fmtp lines of the H.264 (VP8) payload types with the three hints.
std::string setH264BitrateHints(const std::string& sdp, int64_t minKbps, int64_t startKbps, int64_t maxKbps);
std::string setVP8BitrateHints(const std::string& sdp, int64_t minKbps, int64_t startKbps, int64_t maxKbps);
// The fmtp parameter text with earlier x-google-* parameters removed and the
// three hints appended.
std::string rebuildFmtp(const std::string& parameters, int64_t minKbps, int64_t startKbps, int64_t maxKbps);

}  // namespace SdpTools

// What the offer rewriting reads of the session.
struct OfferSettings {
  std::optional<std::string> preferredCodecName;  // stored lower-cased
  std::optional<std::string> h264Profile;
  std::optional<int64_t> xGoogleMinKbpsOverride;
  std::optional<int64_t> xGoogleStartKbpsOverride;
  std::optional<int64_t> xGoogleMaxKbpsOverride;
  int64_t lastMaxBitrateKbps = 3000;
};

struct BitrateHints {
  int64_t minKbps, startKbps, maxKbps;
  bool operator==(const BitrateHints&) const = default;
};

// Maximum: the override, else lastMaxBitrateKbps, raised to at least 500.
// Minimum and start: their overrides, else 70 % and 85 % of the maximum.
BitrateHints deriveBitrateHints(const OfferSettings& settings);

// The whole offer pipeline: codec preference, H.264 profile (only when H.264 is
// the preferred codec), then the H.264 and VP8 bitrate hints.
std::string rewriteOffer(std::string sdp, const OfferSettings& settings);

}  // namespace vq
