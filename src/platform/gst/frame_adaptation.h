#pragma once

// Size and rate adaptation of video frames, as pure logic: the size a frame is
// scaled to so that it fits a bound, and a timestamp-based frame dropper.

#include <cstdint>
#include <optional>

namespace vq::gst {

struct FrameSize {
  int width = 0;
  int height = 0;
  bool operator==(const FrameSize&) const = default;
};

// The size a frame of `in` leaves with when it must fit into `bound` (a bound
// of 0 or less in either dimension means no bound): unchanged when it fits,
// otherwise the largest size with the same aspect ratio that fits. Both
// dimensions are made even (rounded down), and at least 2: 4:2:0 encoders need
// even sizes.
FrameSize fitFrameSize(FrameSize in, FrameSize bound);

// `in` divided by `factor` (values below 1 count as 1), made even as above.
FrameSize scaleFrameSize(FrameSize in, double factor);

// Lets frames through at no more than a given rate, judged by their
// timestamps. Frames that come early by less than a quarter interval pass, so
// that a source running at exactly the limit is not thinned by jitter; over
// time no more than the limit passes. A timestamp jump backwards (a new
// capture clock) or a long gap restarts the schedule. Not thread-safe.
class FrameRateLimiter {
 public:
  // fps <= 0: no limit.
  void setMaxFps(double fps);
  double maxFps() const { return fps_; }
  bool accept(int64_t timestampNs);

 private:
  double fps_ = 0;
  int64_t intervalNs_ = 0;
  std::optional<int64_t> nextNs_;
};

}  // namespace vq::gst
