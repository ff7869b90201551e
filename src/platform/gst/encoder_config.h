#pragma once

// How sender parameters, the track's content hint and the degradation
// preference become encoder settings, as data: the checked limits of a
// sender, and the element properties (name, value as GStreamer parses it from
// text) for each encoder, at build time and on a live encoder.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/gst/codec_table.h"
#include "platform/webrtc.h"

namespace vq::gst {

// What the sender enforces. Unset means no limit of the sender's own.
struct SenderLimits {
  std::optional<int64_t> maxBitrateBps;
  std::optional<double> maxFramerate;
  double scaleResolutionDownBy = 1.0;
};

// The limits of the first encoding (the sender has one stream), or nullopt
// when the parameters must be refused: a negative bitrate or frame rate, or a
// scale below 1 or not finite. Zero bitrate or frame rate means no limit.
std::optional<SenderLimits> limitsFromParameters(const webrtc::RtpParameters& parameters);

struct EncoderSettings {
  int64_t bitrateBps = 3'000'000;
  int keyframeInterval = 75;   // frames
  bool stillContent = false;   // content hint "detail" or "text"
  bool mayDropFrames = false;  // degradation preference maintain-resolution
  int threads = 4;
};

// The settings for a sender: its bitrate limit or `defaultBitrateBps`; a
// keyframe at least every 2.5 s at the expected frame rate (the sender's
// limit, else `sourceFps`, else 30).
EncoderSettings encoderSettings(const SenderLimits& limits, const std::string& contentHint,
                                std::optional<webrtc::DegradationPreference> degradation, double sourceFps,
                                int64_t defaultBitrateBps, int threads);

struct ElementProperty {
  std::string name;
  std::string value;  // in GStreamer's serialisation ("zerolatency+stillimage", "true", "3000")
  bool operator==(const ElementProperty&) const = default;
};

// Every property set when the encoder is created.
std::vector<ElementProperty> encoderProperties(EncoderKind kind, const EncoderSettings& settings);
// The subset that a running encoder takes (bitrate).
std::vector<ElementProperty> liveEncoderProperties(EncoderKind kind, const EncoderSettings& settings);
// True when going from `from` to `to` needs a new encoder, because a changed
// property cannot be set on a running one.
bool needsNewEncoder(EncoderKind kind, const EncoderSettings& from, const EncoderSettings& to);

}  // namespace vq::gst
