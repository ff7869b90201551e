#include "video/screen_video_source.h"

#include <limits>
#include <mutex>

#include "base/log.h"

namespace vq {

namespace {

// Sizes cross the stack's interface as 32-bit values; out-of-range requests
// (only a misconfigured environment produces them) saturate, and a size below 1
// is passed as 1.
int toStackSize(int64_t v) {
  return static_cast<int>(std::clamp<int64_t>(v, 1, std::numeric_limits<int32_t>::max()));
}

}  // namespace

struct ScreenVideoSource::FrameSink {
  FrameSink(std::shared_ptr<webrtc::VideoSource> s, Clock& c) : source(std::move(s)), clock(c) {}

  // On a capture queue. More than one stream may deliver for a short time (a
  // restart does not wait for the old stream to stop), hence the lock.
  void deliver(const webrtc::VideoFrame& frame) {
    if (!frame.buffer) return;
    const int w = frame.buffer->width(), h = frame.buffer->height();
    if (w <= 0 || h <= 0) return;
    bool sizeChanged = false;
    {
      std::lock_guard lock(mutex);
      if (!lastLoggedSize || *lastLoggedSize != std::pair{w, h}) {
        lastLoggedSize = std::pair{w, h};
        sizeChanged = true;
      }
    }
    if (sizeChanged) logLine("[sc] frame size now " + std::to_string(w) + "x" + std::to_string(h));
    lastCaptureWallNs.store(clock.wallNs(), std::memory_order_relaxed);
    if (source) source->pushFrame(webrtc::VideoFrame{frame.buffer, 0, frame.timestampNs});
  }

  const std::shared_ptr<webrtc::VideoSource> source;
  Clock& clock;
  mutable std::mutex mutex;
  std::optional<std::pair<int, int>> lastLoggedSize;
  std::atomic<int64_t> lastCaptureWallNs{0};
};

// (error, abandoned): abandoned when the stream was stopped or replaced before
// its start result reached the strand.
using StartResult = std::function<void(std::optional<std::string> error, bool abandoned)>;

// The delegate of one stream: frames go to the shared sink, the start result is
// handed to the strand once.
class ScreenVideoSource::StreamDelegate final : public ScreenCapturer::Delegate,
                                               public std::enable_shared_from_this<StreamDelegate> {
public:
  StreamDelegate(std::shared_ptr<FrameSink> sink, Executor& strand, StartResult onResult)
      : sink_(std::move(sink)), strand_(strand), onResult_(std::move(onResult)) {}

  void onStartResult(std::optional<std::string> error) override {
    StartResult result;
    {
      std::lock_guard lock(mutex_);
      result = std::exchange(onResult_, nullptr);
    }
    if (!result) return;
    strand_.post([self = shared_from_this(), result = std::move(result), error = std::move(error)] {
      result(error, self->abandoned_);
    });
  }

  void onFrame(const webrtc::VideoFrame& frame) override { sink_->deliver(frame); }

  void onCaptureError(const std::string& error) override { logLine("[sc] capture stopped: " + error); }

  // On the strand.
  void abandon() { abandoned_ = true; }

private:
  std::shared_ptr<FrameSink> sink_;
  Executor& strand_;
  std::mutex mutex_;
  StartResult onResult_;
  bool abandoned_ = false;  // strand only
};

std::shared_ptr<ScreenVideoSource> ScreenVideoSource::create(Deps deps, int64_t width, int64_t height, int64_t fps,
                                                             int64_t displayIndex, PermissionCallback onPermission) {
  return std::shared_ptr<ScreenVideoSource>(
      new ScreenVideoSource(deps, width, height, fps, displayIndex, std::move(onPermission)));
}

ScreenVideoSource::ScreenVideoSource(Deps deps, int64_t width, int64_t height, int64_t fps, int64_t displayIndex,
                                     PermissionCallback onPermission)
    : deps_(deps),
      source_(deps.factory.createVideoSource()),
      width_(width),
      height_(height),
      fps_(clampFps(fps)),
      onPermission_(std::move(onPermission)),
      displayIndex_(std::max<int64_t>(displayIndex, 0)),
      sink_(std::make_shared<FrameSink>(source_, deps.clock)) {
  adapt();
}

// Dropping the stream stops it (the capturer's contract), so no capture
// outlives its source.
ScreenVideoSource::~ScreenVideoSource() = default;

void ScreenVideoSource::adapt() {
  if (source_) source_->adaptOutputFormat(toStackSize(width_), toStackSize(height_), static_cast<int>(fps_));
}

void ScreenVideoSource::start(Done done) {
  std::weak_ptr<ScreenVideoSource> weak = weak_from_this();
  deps_.strand.post([weak, generation = generation_, done = std::move(done)]() mutable {
    if (auto self = weak.lock()) {
      self->startNow(generation, std::move(done));
    } else if (done) {
      done();
    }
  });
}

void ScreenVideoSource::startNow(uint64_t generation, Done done) {
  if (generation != generation_) {
    // Capture was stopped after this start was asked for.
    if (done) done();
    return;
  }
  const std::vector<ScreenInfo> displays = deps_.screens.screens();
  if (displays.empty()) {
    logLine("[sc] no display found");
    if (done) done();
    return;
  }
  const int64_t index = std::min<int64_t>(displayIndex_, static_cast<int64_t>(displays.size()) - 1);
  const ScreenInfo& display = displays[static_cast<std::size_t>(index)];
  Rect rect = display.frame;
  if (display.displayId) {
    if (auto bounds = deps_.screens.displayBounds(*display.displayId)) rect = *bounds;
  }

  StartResult onResult = [width = width_, height = height_, fps = fps_, index, onPermission = onPermission_,
                          done = std::move(done)](std::optional<std::string> error, bool abandoned) {
    if (abandoned) {
      // A later stop or start took over; only the waiting caller is told.
    } else if (error) {
      logLine("[sc] start error: " + *error);
      logLine("[sc] Required permissions in System Settings → Privacy & Security:");
      logLine("[sc] - Screen Recording (for video capture)");
      if (onPermission) onPermission(kPermissionKind);
    } else {
      logLine("[sc] Video capture started at " + std::to_string(width) + "x" + std::to_string(height) + "@" +
              std::to_string(fps) + " displayIndex=" + std::to_string(index));
    }
    if (done) done();
  };
  auto delegate = std::make_shared<StreamDelegate>(sink_, deps_.strand, std::move(onResult));
  // Replacing an earlier stream releases (and so stops) it.
  if (streamDelegate_) streamDelegate_->abandon();
  streamDelegate_ = delegate;
  stream_ = deps_.capturers.create(CaptureConfig{rect, static_cast<int>(fps_)}, delegate);
  if (!stream_) {
    delegate->onStartResult("no screen capturer available");
    return;
  }
  stream_->start();
}

void ScreenVideoSource::reconfigure(int64_t width, int64_t height, int64_t fps, Done done) {
  stopCapture();
  width_ = width;
  height_ = height;
  fps_ = clampFps(fps);
  adapt();
  start(std::move(done));
}

void ScreenVideoSource::stopCapture() {
  if (stream_) {
    stream_->stop();
    stream_.reset();
  }
  if (streamDelegate_) {
    streamDelegate_->abandon();
    streamDelegate_.reset();
  }
  ++generation_;
}

std::optional<std::pair<int, int>> ScreenVideoSource::lastLoggedSize() const {
  std::lock_guard lock(sink_->mutex);
  return sink_->lastLoggedSize;
}

int64_t ScreenVideoSource::lastCaptureWallNs() const {
  return sink_->lastCaptureWallNs.load(std::memory_order_relaxed);
}

}  // namespace vq
