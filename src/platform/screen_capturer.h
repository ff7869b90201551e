#pragma once

// Capture of one monitor of the screen as a stream of frames.
//
// A capturer grabs a rectangle of the screen (global pixel coordinates) at most
// `fps` times a second and hands every frame to its delegate. Frames carry a
// shared 32-bit B, G, R, X buffer (never copied on the way to the delegate) and
// a timestamp in nanoseconds of the capture clock (monotonic, not wall time).
//
// Threading: start() and stop() may be called from any thread (the core calls
// them from the session strand) and never block. Every Delegate call arrives on
// the capturer's own capture queue ("screen-capture"), one at a time.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/screens.h"
#include "platform/webrtc.h"

namespace vq {

struct CaptureConfig {
  Rect rect;    // the monitor's rectangle in global pixel coordinates
  int fps = 30;  // frames per second, 1..120 (values outside are clamped)
};

class ScreenCapturer {
public:
  class Delegate {
  public:
    virtual ~Delegate() = default;
    // The outcome of start(): nullopt when capture runs, else a description
    // ("cannot open display :5", "the X server has no MIT-SHM extension", ...).
    // Reported exactly once per start(), also when stop() came first.
    virtual void onStartResult(std::optional<std::string> error) = 0;
    // One captured frame; rotation is 0. Only between a successful start result
    // and stop() or onCaptureError.
    virtual void onFrame(const webrtc::VideoFrame& frame) = 0;
    // Capture that was running ended by itself (the monitor vanished, the display
    // connection broke). No frames follow.
    virtual void onCaptureError(const std::string& error) = 0;
  };

  ScreenCapturer() = default;
  ScreenCapturer(const ScreenCapturer&) = delete;
  ScreenCapturer& operator=(const ScreenCapturer&) = delete;
  // Stops capture (not awaited) if it still runs.
  virtual ~ScreenCapturer() = default;

  // Starts capturing; the result arrives through Delegate::onStartResult. Call once.
  virtual void start() = 0;
  // Stops capturing without waiting: a frame already being delivered may still
  // arrive, nothing after that. Idempotent.
  virtual void stop() = 0;
};

class ScreenCapturerFactory {
public:
  ScreenCapturerFactory() = default;
  ScreenCapturerFactory(const ScreenCapturerFactory&) = delete;
  ScreenCapturerFactory& operator=(const ScreenCapturerFactory&) = delete;
  virtual ~ScreenCapturerFactory() = default;

  // A capturer for `config`, not yet started. The delegate is kept alive by the
  // capturer until its last event has been delivered.
  virtual std::unique_ptr<ScreenCapturer> create(const CaptureConfig& config,
                                                 std::shared_ptr<ScreenCapturer::Delegate> delegate) = 0;
};

}  // namespace vq
