#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/clock.h"
#include "base/executor.h"
#include "platform/screen_capturer.h"
#include "platform/screens.h"
#include "platform/webrtc.h"

namespace vq {

// Captures one display and pushes every frame into a video source of the WebRTC
// stack, on which the owner builds the "video0" track.
//
// The owner calls everything on the strand. Frames arrive on the capturer's
// queue and go straight to `source()`; the frame-size log and the time of the
// last frame are kept there (lastCaptureWallNs() may be read from any thread).
class ScreenVideoSource : public std::enable_shared_from_this<ScreenVideoSource> {
public:
  struct Deps {
    webrtc::PeerConnectionFactory& factory;
    ScreenCapturerFactory& capturers;
    Screens& screens;
    Executor& strand;  // where start completions and the permission report run
    Clock& clock;      // wall time of the last frame
  };
  using PermissionCallback = std::function<void(const std::string& kind)>;
  using Done = std::function<void()>;

  static std::shared_ptr<ScreenVideoSource> create(Deps deps, int64_t width, int64_t height, int64_t fps,
                                                   int64_t displayIndex, PermissionCallback onPermission);
  ScreenVideoSource(const ScreenVideoSource&) = delete;
  ScreenVideoSource& operator=(const ScreenVideoSource&) = delete;
  ~ScreenVideoSource();

  // Looks up the display and starts capturing it. Never fails to its caller:
  // a missing display is logged, any other failure is logged as the missing
  // Screen Recording permission and reported to onPermission. `done` runs on the
  // strand when the start has finished either way (also when this object is
  // dropped or its capture stopped before the start got that far).
  void start(Done done = {});
  // Stops capture, stores the new values (fps clamped), re-adapts the source and
  // starts again (the display is looked up anew).
  void reconfigure(int64_t width, int64_t height, int64_t fps, Done done = {});
  // Asks the running stream to stop (not awaited) and forgets it. A start still
  // under way for the old stream does not start a new one, and its result is
  // no longer logged or reported (its completion still runs).
  void stopCapture();
  void setDisplayIndex(int64_t index) { displayIndex_ = std::max<int64_t>(index, 0); }

  const std::shared_ptr<webrtc::VideoSource>& source() const { return source_; }
  bool hasStream() const { return stream_ != nullptr; }
  int64_t width() const { return width_; }
  int64_t height() const { return height_; }
  int64_t fps() const { return fps_; }
  int64_t displayIndex() const { return displayIndex_; }
  // Size of the last frame whose size was logged; absent before the first frame.
  std::optional<std::pair<int, int>> lastLoggedSize() const;
  // Wall-clock time of the most recent frame in ns since 1970; 0 before the first.
  int64_t lastCaptureWallNs() const;

  static int64_t clampFps(int64_t fps) { return std::clamp<int64_t>(fps, 1, 120); }
  static constexpr const char* kPermissionKind = "screen_recording";

  struct FrameSink;
  class StreamDelegate;

private:
  ScreenVideoSource(Deps deps, int64_t width, int64_t height, int64_t fps, int64_t displayIndex,
                    PermissionCallback onPermission);
  void adapt();
  void startNow(uint64_t generation, Done done);

  Deps deps_;
  std::shared_ptr<webrtc::VideoSource> source_;
  std::unique_ptr<ScreenCapturer> stream_;
  std::shared_ptr<StreamDelegate> streamDelegate_;  // events of `stream_`
  int64_t width_ = 0;
  int64_t height_ = 0;
  int64_t fps_ = 1;
  PermissionCallback onPermission_;
  int64_t displayIndex_ = 0;
  // Frame delivery state, shared with the capture queue.
  std::shared_ptr<FrameSink> sink_;
  // Bumped by stopCapture(): a start that was looked up for an older generation
  // does not start a stream.
  uint64_t generation_ = 0;
};

}  // namespace vq
