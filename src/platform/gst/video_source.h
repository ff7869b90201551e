#pragma once

// Video sources and tracks of the GStreamer stack. A source adapts what it is
// fed (scaling down to fit the adapted size, dropping frames down to the
// adapted rate) and hands each frame to the senders whose track is on it. A
// track is the source plus an id and a content hint; which source feeds a
// sender is only an indirection, so replacing a track rebuilds nothing.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gst/frame_adaptation.h"
#include "platform/webrtc.h"

namespace vq::gst {

struct FrameCounters;

// Receives adapted frames. Any thread.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual void onFrame(const webrtc::VideoFrame& frame) = 0;
};

// A frame buffer that shows the top-left part of another one without copying
// (used to make odd sizes even).
class FrameBufferView final : public webrtc::FrameBuffer {
 public:
  FrameBufferView(std::shared_ptr<const webrtc::FrameBuffer> parent, int width, int height)
      : parent_(std::move(parent)), width_(width), height_(height) {}
  int width() const override { return width_; }
  int height() const override { return height_; }
  int stride() const override { return parent_->stride(); }
  const uint8_t* data() const override { return parent_->data(); }

 private:
  std::shared_ptr<const webrtc::FrameBuffer> parent_;
  int width_, height_;
};

// `frame` at `size`: the same pixels when the size is the frame's or a crop of
// it by less than 2 pixels (a view), otherwise a scaled copy. Null buffer in,
// null buffer out. Counts the copies.
webrtc::VideoFrame resizeFrame(const webrtc::VideoFrame& frame, FrameSize size, FrameCounters& counters);

class GstVideoSource final : public webrtc::VideoSource {
 public:
  explicit GstVideoSource(std::shared_ptr<FrameCounters> counters) : counters_(std::move(counters)) {}

  void pushFrame(const webrtc::VideoFrame& frame) override;
  void adaptOutputFormat(int width, int height, int fps) override;

  void addSink(const std::shared_ptr<FrameSink>& sink);
  void removeSink(const FrameSink* sink);
  // The adapted frame rate, 0 when none was set.
  double adaptedFps() const;

 private:
  const std::shared_ptr<FrameCounters> counters_;
  mutable std::mutex mutex_;
  FrameSize bound_;
  FrameRateLimiter limiter_;
  std::vector<std::weak_ptr<FrameSink>> sinks_;
};

class GstVideoTrack final : public webrtc::VideoTrack {
 public:
  GstVideoTrack(std::string id, std::shared_ptr<webrtc::VideoSource> source)
      : id_(std::move(id)), source_(std::move(source)) {}
  std::string id() const override { return id_; }
  std::shared_ptr<webrtc::VideoSource> source() const override { return source_; }
  void setContentHint(const std::string& hint) override;
  std::string contentHint() const override;

 private:
  const std::string id_;
  const std::shared_ptr<webrtc::VideoSource> source_;
  mutable std::mutex mutex_;
  std::string hint_;
};

}  // namespace vq::gst
