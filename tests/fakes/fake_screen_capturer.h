#pragma once

// A scripted screen capturer. Every capturer the core creates is recorded (its
// configuration, start and stop calls) and outlives the core's handle, so that a
// test can still look at it after the core dropped it. Start results come from a
// script or are given by the test; frames and capture errors are emitted by the
// test. Delegate calls are posted to the executor given to the factory (the
// "capture queue"), never made inside the core's call.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/executor.h"
#include "platform/screen_capturer.h"

namespace vq::testing {

class FakeScreenCapture {
public:
  FakeScreenCapture(Executor& queue, CaptureConfig config, std::shared_ptr<ScreenCapturer::Delegate> delegate)
      : queue_(queue), config_(config), delegate_(std::move(delegate)) {}

  const CaptureConfig& config() const { return config_; }
  int startCalls() const { return startCalls_; }
  int stopCalls() const { return stopCalls_; }
  bool stopped() const { return stopCalls_ > 0 || released_; }
  // The core dropped its handle.
  bool released() const { return released_; }
  bool startReported() const { return startReported_; }

  // Reports the start result (nullopt: capture runs). False when there was no
  // start to report or it was already reported.
  bool completeStart(std::optional<std::string> error = std::nullopt);
  // Emits one BGRX frame of w x h filled with `bgrx` (little-endian 0xXXRRGGBB).
  // False (and nothing is emitted) unless capture runs.
  bool emitFrame(int width, int height, int64_t timestampNs, uint32_t bgrx = 0xff000000u, int rotation = 0);
  // Emits a given frame (for example one without a buffer).
  bool emitFrame(const webrtc::VideoFrame& frame);
  // Ends running capture with an error.
  bool failCapture(const std::string& error);
  bool running() const { return startReported_ && !startError_ && !stopped() && !failed_; }

private:
  friend class FakeScreenCapturer;
  Executor& queue_;
  CaptureConfig config_;
  std::shared_ptr<ScreenCapturer::Delegate> delegate_;
  int startCalls_ = 0;
  int stopCalls_ = 0;
  bool released_ = false;
  bool startReported_ = false;
  bool failed_ = false;
  std::optional<std::string> startError_;
};

class FakeScreenCapturerFactory final : public ScreenCapturerFactory {
public:
  explicit FakeScreenCapturerFactory(Executor& captureQueue) : queue_(captureQueue) {}

  std::unique_ptr<ScreenCapturer> create(const CaptureConfig& config,
                                         std::shared_ptr<ScreenCapturer::Delegate> delegate) override;

  // Every capturer created, oldest first.
  const std::vector<std::shared_ptr<FakeScreenCapture>>& captures() const { return captures_; }
  FakeScreenCapture& last() const { return *captures_.back(); }
  // Capturers created and neither stopped nor released.
  int live() const;

  // Start results used, one per start(), before falling back to autoStart.
  std::deque<std::optional<std::string>> scriptedStartResults;
  // When no scripted result is left: true reports `startError` by itself (nullopt:
  // success); false leaves the start pending until completeStart().
  bool autoStart = true;
  std::optional<std::string> startError;
  // When true, create() returns null.
  bool failCreate = false;

private:
  friend class FakeScreenCapturer;
  Executor& queue_;
  std::vector<std::shared_ptr<FakeScreenCapture>> captures_;
};

}  // namespace vq::testing
