#include "platform/x11/wheel_translation.h"

#include <cstdlib>

namespace vq::x11 {

int32_t WheelAccumulator::add(int32_t pixels) {
  remainder_ += pixels;
  int64_t clicks = remainder_ / kPixelsPerClick;  // toward zero: the remainder keeps its sign
  remainder_ -= clicks * kPixelsPerClick;
  if (clicks > kMaxClicksPerEvent) clicks = kMaxClicksPerEvent;
  if (clicks < -kMaxClicksPerEvent) clicks = -kMaxClicksPerEvent;
  return static_cast<int32_t>(clicks);
}

WheelClicks wheelButton(bool vertical, int32_t clicks) {
  const int64_t magnitude = std::llabs(static_cast<int64_t>(clicks));
  const auto count = static_cast<int32_t>(magnitude > WheelAccumulator::kMaxClicksPerEvent
                                              ? WheelAccumulator::kMaxClicksPerEvent
                                              : magnitude);
  if (vertical) return {clicks > 0 ? 4 : 5, count};
  return {clicks > 0 ? 7 : 6, count};
}

}  // namespace vq::x11
