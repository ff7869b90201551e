#include "video/dummy_video_source.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "base/log.h"

namespace vq {
namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;
// Seconds from 1970-01-01 to 2001-01-01: frame timestamps count from the later.
constexpr int64_t kEpoch2001Ns = 978'307'200LL * kNsPerSecond;

// Bar colours, left to right, as (red, green, blue).
constexpr uint8_t kBars[6][3] = {{0, 0, 255}, {0, 255, 255}, {0, 255, 0}, {255, 255, 0}, {255, 0, 0}, {255, 0, 255}};

constexpr int kBlockHalfWidth = 20;
constexpr int kBlockTop = 40;
constexpr int kBlockBottom = 80;  // exclusive
constexpr int kBlockPixelsPerSecond = 60;

int clampToInt(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); }

}  // namespace

std::shared_ptr<DummyVideoSource> DummyVideoSource::create(Deps deps, int64_t fps, int64_t width, int64_t height) {
  return std::shared_ptr<DummyVideoSource>(new DummyVideoSource(deps, fps, width, height));
}

DummyVideoSource::DummyVideoSource(Deps deps, int64_t fps, int64_t width, int64_t height)
    : deps_(deps),
      debug_(deps.env.equals("DUMMY_DEBUG", "1")),
      width_(static_cast<int>(std::clamp<int64_t>(width, 16, 3840))),
      height_(static_cast<int>(std::clamp<int64_t>(height, 16, 2160))),
      fps_(std::clamp<int64_t>(fps, 1, 120)) {
  source_ = deps_.factory.createVideoSource();
  // The stack scales to the size asked for, not the clamped painting size.
  if (source_) source_->adaptOutputFormat(clampToInt(width), clampToInt(height), static_cast<int>(fps_));
}

DummyVideoSource::~DummyVideoSource() { stop(); }

void DummyVideoSource::start() {
  stop();
  genQueue_ = deps_.queues.createSerialQueue("video-gen");
  std::weak_ptr<DummyVideoSource> weak = weak_from_this();
  frameTimer_ = Timer::repeating(*genQueue_, MonoNs(0), MonoNs(frameIntervalNs()), [weak] {
    if (auto self = weak.lock()) self->pushFrame();
  });
  if (debug_) {
    reportTimer_ = Timer::repeating(deps_.reportQueue, std::chrono::seconds(1), std::chrono::seconds(1), [weak] {
      auto self = weak.lock();
      if (!self) return;
      const int64_t sent = self->framesSent.exchange(0);
      logLine("sent fps: " + std::to_string(sent) + " (" + std::to_string(self->width_) + "x" +
              std::to_string(self->height_) + ")");
    });
  }
}

void DummyVideoSource::stop() {
  if (frameTimer_) frameTimer_->cancel();
  frameTimer_.reset();
  if (reportTimer_) reportTimer_->cancel();
  reportTimer_.reset();
  // A queue joins its thread when released, and must not be released by its
  // own thread (which happens when a frame handler holds the last reference to
  // this source): hand it to the report queue, so that neither the caller nor
  // "video-gen" waits for "video-gen".
  if (genQueue_) deps_.reportQueue.post([queue = std::move(genQueue_)]() mutable { queue.reset(); });
  genQueue_.reset();
}

void DummyVideoSource::pushFrame() {
  auto buffer = paint(width_, height_, deps_.clock.wallMsExact() / 1000.0);
  if (!buffer || !source_) return;
  webrtc::VideoFrame frame;
  frame.buffer = std::move(buffer);
  frame.rotation = 0;
  frame.timestampNs = deps_.clock.wallNs() - kEpoch2001Ns;
  source_->pushFrame(frame);
  framesSent.fetch_add(1);
}

std::shared_ptr<webrtc::BgraBuffer> DummyVideoSource::paint(int width, int height, double wallSeconds) {
  if (width <= 0 || height <= 0) return nullptr;
  std::shared_ptr<webrtc::BgraBuffer> buffer;
  try {
    buffer = std::make_shared<webrtc::BgraBuffer>(width, height);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  uint8_t* base = buffer->mutableData();
  if (!base) return buffer;
  const std::size_t stride = static_cast<std::size_t>(buffer->stride());
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;

  // One row of bars, then copied to every row.
  const int barWidth = std::max(width / 6, 1);
  uint8_t* row0 = base;
  for (int bar = 0, x = 0; x < width; ++bar) {
    const uint8_t* c = kBars[bar % 6];
    const uint8_t px[4] = {c[2], c[1], c[0], 255};
    const int end = std::min(x + barWidth, width);
    for (; x < end; ++x) std::memcpy(row0 + 4 * static_cast<std::size_t>(x), px, 4);
  }
  for (int y = 1; y < height; ++y) std::memcpy(base + y * stride, row0, rowBytes);

  // The black block, 60 pixels per second, wrapping at the right edge.
  const int64_t p = static_cast<int64_t>(std::floor(wallSeconds * kBlockPixelsPerSecond)) % width;
  const int64_t pos = p < 0 ? p + width : p;
  const int left = static_cast<int>(std::max<int64_t>(pos - kBlockHalfWidth, 0));
  const int right = static_cast<int>(std::min<int64_t>(pos + kBlockHalfWidth, width));
  if (left < right && kBlockTop < height) {
    uint8_t* first = base + kBlockTop * stride + 4 * static_cast<std::size_t>(left);
    for (int x = left; x < right; ++x) {
      uint8_t* px = first + 4 * static_cast<std::size_t>(x - left);
      px[0] = px[1] = px[2] = 0;
      px[3] = 255;
    }
    const std::size_t blockBytes = 4 * static_cast<std::size_t>(right - left);
    for (int y = kBlockTop + 1; y < std::min(kBlockBottom, height); ++y)
      std::memcpy(base + y * stride + 4 * static_cast<std::size_t>(left), first, blockBytes);
  }
  return buffer;
}

}  // namespace vq
