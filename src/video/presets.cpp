#include "video/presets.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace vq {

namespace {

constexpr std::array<QualityPreset, 9> kPresets{{
    {"low", 960, 540, 1200, 30},
    {"low_stable", 1280, 720, 1000, 15, false, true},
    {"medium", 1280, 720, 3000, 30},
    {"med", 1280, 720, 3000, 30},
    {"gaming", 1920, 1080, 15000, 60, false, false, true},
    {"high", 1920, 1080, 6000, 60},
    {"ultra", 2560, 1440, 12000, 60},
    {"max", 3840, 2160, 20000, 60},
    {"native", 0, 0, 0, 60, true},
}};

constexpr QualityPreset kDefaultPreset{"medium", 1280, 720, 3000, 30};

int64_t even(int64_t v) { return v - v % 2; }

std::string asciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

std::span<const QualityPreset> qualityPresets() { return kPresets; }

const QualityPreset& qualityPreset(std::string_view name) {
  for (const auto& row : kPresets) {
    if (row.name == name) return row;
  }
  return kDefaultPreset;
}

bool keepsResolution(std::string_view presetName) { return qualityPreset(presetName).keepResolution; }

std::string contentHintFromConfig(const std::optional<std::string>& configured) {
  return configured && asciiLower(*configured) == "detail" ? "detail" : "motion";
}

std::string autoPresetForHeight(std::optional<double> h) {
  if (!h) return "high";
  if (*h >= 2160) return "max";
  if (*h >= 1440) return "ultra";
  if (*h >= 1080) return "high";
  if (*h >= 720) return "medium";
  return "low";
}

int64_t truncateToInt(double v) {
  if (std::isnan(v)) return 0;
  // 2^63 is exactly representable; anything at or beyond it saturates.
  constexpr double kLimit = 9223372036854775808.0;
  if (v >= kLimit) return std::numeric_limits<int64_t>::max();
  if (v <= -kLimit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

std::optional<VideoTarget> nativeBucket(double width, double height) {
  if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0) return std::nullopt;
  int64_t w = even(truncateToInt(width));
  int64_t h = even(truncateToInt(height));
  if (w > 3840 || h > 2160) {
    h = 2160;
    w = even(truncateToInt(std::round(width / height * 2160.0)));
  }
  if (w <= 0 || h <= 0) return std::nullopt;
  const double kbps = static_cast<double>(w) * static_cast<double>(h) * 60.0 * 0.1 / 1000.0;
  return VideoTarget{w, h, std::clamp<int64_t>(truncateToInt(kbps), 6000, 40000), 60};
}

int64_t roundDownTo16(int64_t v) {
  // Floor division, so that negative values also go down.
  int64_t q = v / 16;
  if (v % 16 != 0 && v < 0) --q;
  return std::max<int64_t>(q * 16, 16);
}

int64_t aspectWidth(double aspect, int64_t height) {
  return roundDownTo16(truncateToInt(std::round(aspect * static_cast<double>(height))));
}

std::optional<int64_t> autoBitrateKbps(int64_t width, int64_t height, int64_t fps) {
  int64_t pixels = 0, perSecond = 0;
  if (__builtin_mul_overflow(width, height, &pixels) || __builtin_mul_overflow(pixels, fps, &perSecond)) {
    return std::nullopt;
  }
  const double kbps = static_cast<double>(perSecond) * 0.1 / 1000.0;
  return std::clamp<int64_t>(truncateToInt(kbps), 2000, 40000);
}

PixelSize fitToDisplay(PixelSize requested, PixelSize display) {
  int64_t w = requested.width, h = requested.height;
  if (display.width < w || display.height < h) {
    const double s = std::min(static_cast<double>(display.width) / static_cast<double>(std::max<int64_t>(w, 1)),
                              static_cast<double>(display.height) / static_cast<double>(std::max<int64_t>(h, 1)));
    w = std::max<int64_t>(truncateToInt(static_cast<double>(w) * s), 16);
    h = std::max<int64_t>(truncateToInt(static_cast<double>(h) * s), 16);
  }
  return PixelSize{even(w), even(h)};
}

}  // namespace vq
