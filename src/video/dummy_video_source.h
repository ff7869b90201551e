#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "base/clock.h"
#include "base/executor.h"
#include "base/environment.h"
#include "base/timer.h"
#include "platform/webrtc.h"

namespace vq {

// The idle video: six colour bars with a black block moving across them,
// painted into a fresh BGRA buffer per frame on its own serial queue "video-gen".
class DummyVideoSource : public std::enable_shared_from_this<DummyVideoSource> {
public:
  struct Deps {
    webrtc::PeerConnectionFactory& factory;
    ExecutorFactory& queues;  // makes "video-gen" (one per start())
    Executor& reportQueue;    // where the debug report runs
    Clock& clock;
    const Environment& env;   // DUMMY_DEBUG, read at construction
  };

  // Use create(): timers hold the source weakly.
  static std::shared_ptr<DummyVideoSource> create(Deps deps, int64_t fps, int64_t width, int64_t height);
  ~DummyVideoSource();

  void start();
  void stop();  // idempotent
  const std::shared_ptr<webrtc::VideoSource>& source() const { return source_; }

  int width() const { return width_; }
  int height() const { return height_; }
  int64_t fps() const { return fps_; }
  bool debug() const { return debug_; }
  bool running() const { return frameTimer_ != nullptr; }
  int64_t frameIntervalNs() const { return 1'000'000'000 / fps_; }

  // Paints one frame of w x h at wall time `wallSeconds` (public for tests and
  // benchmarks). Null when the buffer cannot be created.
  static std::shared_ptr<webrtc::BgraBuffer> paint(int width, int height, double wallSeconds);

  // Counted frames since the last report.
  std::atomic<int64_t> framesSent{0};

private:
  DummyVideoSource(Deps deps, int64_t fps, int64_t width, int64_t height);
  void pushFrame();

  Deps deps_;
  std::shared_ptr<webrtc::VideoSource> source_;
  std::shared_ptr<Executor> genQueue_;
  std::unique_ptr<Timer> frameTimer_;
  std::unique_ptr<Timer> reportTimer_;
  bool debug_ = false;
  int width_ = 0;
  int height_ = 0;
  int64_t fps_ = 1;
};

}  // namespace vq
