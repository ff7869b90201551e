#include "platform/gst/frame_adaptation.h"

#include <algorithm>
#include <cmath>

namespace vq::gst {
namespace {

int evenAtLeast2(int v) { return std::max(2, v - v % 2); }

}  // namespace

FrameSize fitFrameSize(FrameSize in, FrameSize bound) {
  if (in.width <= 0 || in.height <= 0) return in;
  if (bound.width <= 0 || bound.height <= 0 || (in.width <= bound.width && in.height <= bound.height)) {
    return {evenAtLeast2(in.width), evenAtLeast2(in.height)};
  }
  double s = std::min(static_cast<double>(bound.width) / in.width, static_cast<double>(bound.height) / in.height);
  int w = static_cast<int>(std::floor(in.width * s));
  int h = static_cast<int>(std::floor(in.height * s));
  return {evenAtLeast2(std::min(w, bound.width)), evenAtLeast2(std::min(h, bound.height))};
}

FrameSize scaleFrameSize(FrameSize in, double factor) {
  if (in.width <= 0 || in.height <= 0) return in;
  if (!(factor > 1.0) || !std::isfinite(factor)) return {evenAtLeast2(in.width), evenAtLeast2(in.height)};
  return {evenAtLeast2(static_cast<int>(in.width / factor)), evenAtLeast2(static_cast<int>(in.height / factor))};
}

void FrameRateLimiter::setMaxFps(double fps) {
  if (!(fps > 0) || !std::isfinite(fps)) fps = 0;
  if (fps == fps_) return;
  fps_ = fps;
  intervalNs_ = fps > 0 ? static_cast<int64_t>(1e9 / fps) : 0;
  nextNs_.reset();
}

bool FrameRateLimiter::accept(int64_t ts) {
  if (intervalNs_ <= 0) return true;
  if (!nextNs_ || ts < *nextNs_ - 2 * intervalNs_) {
    nextNs_ = ts + intervalNs_;
    return true;
  }
  if (ts < *nextNs_ - intervalNs_ / 4) return false;
  *nextNs_ += intervalNs_;
  if (*nextNs_ <= ts) *nextNs_ = ts + intervalNs_;
  return true;
}

}  // namespace vq::gst
