#pragma once

// The quality presets as data, and the size and bitrate arithmetic that turns a
// preset or explicit values into what the encoder and the video source get.
// Pure functions: no state, no platform.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vq {

struct QualityPreset {
  std::string_view name;
  int64_t width = 0;
  int64_t height = 0;
  int64_t maxKbps = 0;
  int64_t fps = 0;
  // Size and bitrate come from the display ("native").
  bool fromDisplay = false;
  // Degradation preference maintain-resolution and the content hint "detail"
  // ("low_stable"); every other preset keeps the frame rate and takes its hint
  // from the configuration.
  bool keepResolution = false;
  // Switches the preferred codec to VP8 ("gaming").
  bool prefersVp8 = false;
};

// Every named row, in table order ("low", "low_stable", "medium", "med", ...).
std::span<const QualityPreset> qualityPresets();
// The row for `name`, compared exactly; unknown names (and "auto", which callers
// resolve first) get the "medium" values.
const QualityPreset& qualityPreset(std::string_view name);

// True for the preset that keeps the resolution and sends "detail".
bool keepsResolution(std::string_view presetName);

// "detail" when the configured hint, lower-cased, is "detail"; else "motion".
std::string contentHintFromConfig(const std::optional<std::string>& configured);

// The auto preset for the height of the first screen (absent: no screen).
std::string autoPresetForHeight(std::optional<double> firstScreenHeight);

struct VideoTarget {
  int64_t width = 0;
  int64_t height = 0;
  int64_t maxKbps = 0;
  int64_t fps = 0;
  bool operator==(const VideoTarget&) const = default;
};

// What "native" falls back to when the display cannot be measured or is not shared.
inline constexpr VideoTarget kNativeFallback{1280, 720, 3000, 30};

// The native bucket for display bounds of `width` x `height` pixels: the size
// made even, capped at 2160 lines with the display's aspect, 60 fps, 0.1 bit per
// pixel per frame clamped to 6000..40000 kbps. Absent when the bounds are not
// positive finite numbers.
std::optional<VideoTarget> nativeBucket(double width, double height);

// max(16 * floor(v / 16), 16): sizes for the encoder are multiples of 16.
int64_t roundDownTo16(int64_t v);

// The width that gives a frame of `height` lines the aspect `aspect`
// (display width / height), rounded to the nearest pixel, then down to a
// multiple of 16 (at least 16).
int64_t aspectWidth(double aspect, int64_t height);

// Bitrate for explicit parameters: w * h * fps * 0.1 / 1000 kbps, truncated and
// clamped to 2000..40000. Absent when w * h * fps overflows 64 bits.
std::optional<int64_t> autoBitrateKbps(int64_t width, int64_t height, int64_t fps);

// Display fitting of the idle frame: when the display is smaller than the
// requested size, scale down keeping the aspect (at least 16); then make both
// dimensions even.
struct PixelSize {
  int64_t width = 0;
  int64_t height = 0;
  bool operator==(const PixelSize&) const = default;
};
PixelSize fitToDisplay(PixelSize requested, PixelSize display);

// Truncates a display measure toward zero into an integer (NaN: 0; saturating).
int64_t truncateToInt(double v);

}  // namespace vq
