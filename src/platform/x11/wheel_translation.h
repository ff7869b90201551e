#pragma once

// Pixel scroll deltas to X wheel clicks (buttons 4/5 vertical, 6/7 horizontal).
//
// An X wheel click scrolls about three lines in common toolkits, roughly 50
// pixels; 50 pixels of delta therefore make one click, so that a viewer's
// scroll distance stays about the same on the host. Trackpads send many small
// deltas: the remainder below one click is carried to the next event, so slow
// scrolling is not lost. A single event yields at most kMaxClicksPerEvent
// clicks (the rest is dropped, not carried), so that a huge delta cannot flood
// the server.

#include <cstdint>

namespace vq::x11 {

class WheelAccumulator {
public:
  static constexpr int32_t kPixelsPerClick = 50;
  static constexpr int32_t kMaxClicksPerEvent = 100;

  // Adds a delta (positive: up for the vertical wheel, right for the
  // horizontal one) and returns the whole clicks it completes, signed.
  int32_t add(int32_t pixels);
  int64_t remainder() const { return remainder_; }

private:
  int64_t remainder_ = 0;
};

struct WheelClicks {
  int button;  // 4 up, 5 down, 6 left, 7 right
  int32_t count;
};

// The X button and count for `clicks` on the vertical (wheel 1) or horizontal
// wheel; count 0 when there is nothing to send.
WheelClicks wheelButton(bool vertical, int32_t clicks);

}  // namespace vq::x11
