#pragma once

// Screen capture on X11: shared-memory grabs (MIT-SHM GetImage) of a monitor's
// rectangle of the root window, paced at the configured rate on the serial
// queue "screen-capture". Each capturer has its own display connection.
//
// Frames are not copied: the X server writes each grab straight into one of a
// small pool of shared-memory segments, which is handed on as the frame's buffer
// and returns to the pool when the last reference to the frame is released.
// When every segment is still held downstream, that tick is skipped.
//
// The pointer is not part of the grabs (the X server does not draw it into
// GetImage results).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/executor.h"
#include "platform/screen_capturer.h"

namespace vq {

class X11ScreenCapturerFactory final : public ScreenCapturerFactory {
public:
  // What all capturers of this factory did so far (any thread).
  struct Stats {
    int64_t framesDelivered = 0;
    int64_t ticksSkippedBusy = 0;   // every segment was still held downstream
    int64_t segmentsCreated = 0;
    int64_t pixelCopies = 0;        // copies of frame pixels made by the adapter: none
  };

  // `display` names the X display (":1"); empty uses $DISPLAY. The queue
  // "screen-capture" is made from `queues` on first use and shared by every
  // capturer of this factory.
  explicit X11ScreenCapturerFactory(ExecutorFactory& queues, std::string display = {});
  ~X11ScreenCapturerFactory() override;

  std::unique_ptr<ScreenCapturer> create(const CaptureConfig& config,
                                         std::shared_ptr<ScreenCapturer::Delegate> delegate) override;

  Stats stats() const;

  // Segments per capturer: enough for a frame being encoded, one queued and one
  // being grabbed, with room for a slow consumer.
  static constexpr int kMaxSegments = 6;

  struct Counters {
    std::atomic<int64_t> framesDelivered{0};
    std::atomic<int64_t> ticksSkippedBusy{0};
    std::atomic<int64_t> segmentsCreated{0};
  };

private:
  ExecutorFactory& queues_;
  std::string display_;
  std::mutex mutex_;
  std::shared_ptr<Executor> queue_;
  std::shared_ptr<Counters> counters_ = std::make_shared<Counters>();
};

}  // namespace vq
