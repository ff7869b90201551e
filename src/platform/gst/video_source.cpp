#include "platform/gst/video_source.h"

#include <libyuv/scale_argb.h>

#include <algorithm>

#include "platform/gst/runtime.h"

namespace vq::gst {

webrtc::VideoFrame resizeFrame(const webrtc::VideoFrame& frame, FrameSize size, FrameCounters& counters) {
  const auto& in = frame.buffer;
  if (!in) return frame;
  if (size.width == in->width() && size.height == in->height()) return frame;
  webrtc::VideoFrame out = frame;
  if (size.width <= in->width() && size.height <= in->height() && in->width() - size.width < 2 &&
      in->height() - size.height < 2) {
    out.buffer = std::make_shared<FrameBufferView>(in, size.width, size.height);
    return out;
  }
  auto scaled = std::make_shared<webrtc::BgraBuffer>(size.width, size.height);
  libyuv::ARGBScale(in->data(), in->stride(), in->width(), in->height(), scaled->mutableData(), scaled->stride(),
                    size.width, size.height, libyuv::kFilterBox);
  out.buffer = std::move(scaled);
  counters.copied++;
  return out;
}

void GstVideoSource::pushFrame(const webrtc::VideoFrame& frame) {
  if (!frame.buffer || frame.buffer->width() <= 0 || frame.buffer->height() <= 0) return;
  counters_->in++;
  std::vector<std::shared_ptr<FrameSink>> sinks;
  FrameSize bound;
  {
    std::lock_guard lock(mutex_);
    sinks.reserve(sinks_.size());
    for (const auto& w : sinks_) {
      if (auto s = w.lock()) sinks.push_back(std::move(s));
    }
    if (sinks.empty()) return;
    if (!limiter_.accept(frame.timestampNs)) {
      counters_->dropped++;
      return;
    }
    bound = bound_;
  }
  FrameSize size = fitFrameSize({frame.buffer->width(), frame.buffer->height()}, bound);
  webrtc::VideoFrame adapted = resizeFrame(frame, size, *counters_);
  for (const auto& sink : sinks) sink->onFrame(adapted);
}

void GstVideoSource::adaptOutputFormat(int width, int height, int fps) {
  std::lock_guard lock(mutex_);
  bound_ = {width, height};
  limiter_.setMaxFps(fps);
}

void GstVideoSource::addSink(const std::shared_ptr<FrameSink>& sink) {
  std::lock_guard lock(mutex_);
  std::erase_if(sinks_, [&](const std::weak_ptr<FrameSink>& w) {
    auto s = w.lock();
    return !s || s == sink;
  });
  sinks_.push_back(sink);
}

void GstVideoSource::removeSink(const FrameSink* sink) {
  std::lock_guard lock(mutex_);
  std::erase_if(sinks_, [&](const std::weak_ptr<FrameSink>& w) {
    auto s = w.lock();
    return !s || s.get() == sink;
  });
}

double GstVideoSource::adaptedFps() const {
  std::lock_guard lock(mutex_);
  return limiter_.maxFps();
}

void GstVideoTrack::setContentHint(const std::string& hint) {
  std::lock_guard lock(mutex_);
  hint_ = hint;
}

std::string GstVideoTrack::contentHint() const {
  std::lock_guard lock(mutex_);
  return hint_;
}

}  // namespace vq::gst
