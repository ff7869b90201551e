#include "platform/gst/encoder_config.h"

#include <algorithm>
#include <cmath>

namespace vq::gst {

std::optional<SenderLimits> limitsFromParameters(const webrtc::RtpParameters& parameters) {
  SenderLimits limits;
  if (parameters.encodings.empty()) return limits;
  const auto& e = parameters.encodings.front();
  if (e.maxBitrateBps) {
    if (*e.maxBitrateBps < 0) return std::nullopt;
    if (*e.maxBitrateBps > 0) limits.maxBitrateBps = *e.maxBitrateBps;
  }
  if (e.maxFramerate) {
    if (*e.maxFramerate < 0) return std::nullopt;
    if (*e.maxFramerate > 0) limits.maxFramerate = static_cast<double>(*e.maxFramerate);
  }
  if (e.scaleResolutionDownBy) {
    if (!std::isfinite(*e.scaleResolutionDownBy) || *e.scaleResolutionDownBy < 1.0) return std::nullopt;
    limits.scaleResolutionDownBy = *e.scaleResolutionDownBy;
  }
  return limits;
}

EncoderSettings encoderSettings(const SenderLimits& limits, const std::string& contentHint,
                                std::optional<webrtc::DegradationPreference> degradation, double sourceFps,
                                int64_t defaultBitrateBps, int threads) {
  EncoderSettings s;
  s.bitrateBps = limits.maxBitrateBps.value_or(defaultBitrateBps);
  double fps = 30;
  if (limits.maxFramerate) {
    fps = *limits.maxFramerate;
  } else if (sourceFps > 0) {
    fps = sourceFps;
  }
  s.keyframeInterval = std::max(1, static_cast<int>(std::lround(std::min(fps, 240.0) * 2.5)));
  s.stillContent = contentHint == "detail" || contentHint == "text";
  s.mayDropFrames = degradation == webrtc::DegradationPreference::MaintainResolution;
  s.threads = std::clamp(threads, 1, 64);
  return s;
}

namespace {

std::string kbps(int64_t bps) { return std::to_string(std::clamp<int64_t>(bps / 1000, 1, 2'048'000)); }
std::string bpsInt(int64_t bps) { return std::to_string(std::clamp<int64_t>(bps, 1000, 2'147'483'647)); }
std::string boolText(bool b) { return b ? "true" : "false"; }

}  // namespace

std::vector<ElementProperty> liveEncoderProperties(EncoderKind kind, const EncoderSettings& s) {
  switch (kind) {
    case EncoderKind::X264:
      return {{"bitrate", kbps(s.bitrateBps)}};
    case EncoderKind::OpenH264:
      return {{"bitrate", bpsInt(s.bitrateBps)}};
    case EncoderKind::Vp8:
    case EncoderKind::Vp9:
      return {{"target-bitrate", bpsInt(s.bitrateBps)}};
  }
  return {};
}

std::vector<ElementProperty> encoderProperties(EncoderKind kind, const EncoderSettings& s) {
  std::vector<ElementProperty> p;
  const std::string threads = std::to_string(s.threads);
  const std::string keyint = std::to_string(s.keyframeInterval);
  switch (kind) {
    case EncoderKind::X264:
      // Still images: x264's stillimage tuning keeps text sharp.
      p = {{"tune", s.stillContent ? "zerolatency+stillimage" : "zerolatency"},
           {"speed-preset", "ultrafast"},
           {"threads", threads},
           {"key-int-max", keyint},
           {"bframes", "0"},
           {"b-adapt", "false"}};
      break;
    case EncoderKind::OpenH264:
      p = {{"usage-type", s.stillContent ? "screen" : "camera"},
           {"rate-control", "bitrate"},
           {"complexity", "low"},
           {"multi-thread", threads},
           {"gop-size", keyint},
           {"enable-frame-skip", boolText(s.mayDropFrames)}};
      break;
    case EncoderKind::Vp8:
    case EncoderKind::Vp9:
      // Real time: deadline 1 with a high speed setting, no look-ahead,
      // constant bitrate. Static content: skip unchanged blocks. Maintaining
      // resolution: let the rate control drop frames instead of blurring.
      p = {{"deadline", "1"},
           {"cpu-used", kind == EncoderKind::Vp8 ? "8" : "7"},
           {"threads", threads},
           {"end-usage", "cbr"},
           {"lag-in-frames", "0"},
           {"keyframe-max-dist", keyint},
           {"static-threshold", s.stillContent ? "100" : "0"},
           {"dropframe-threshold", s.mayDropFrames ? "30" : "0"}};
      if (kind == EncoderKind::Vp9) p.push_back({"row-mt", "true"});
      break;
  }
  auto live = liveEncoderProperties(kind, s);
  p.insert(p.end(), live.begin(), live.end());
  return p;
}

bool needsNewEncoder(EncoderKind kind, const EncoderSettings& from, const EncoderSettings& to) {
  EncoderSettings a = from, b = to;
  a.bitrateBps = b.bitrateBps = 0;
  return encoderProperties(kind, a) != encoderProperties(kind, b);
}

}  // namespace vq::gst
