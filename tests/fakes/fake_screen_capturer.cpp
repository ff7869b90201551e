#include "fakes/fake_screen_capturer.h"

#include <algorithm>
#include <cstring>

namespace vq::testing {

class FakeScreenCapturer final : public ScreenCapturer {
public:
  FakeScreenCapturer(FakeScreenCapturerFactory& factory, std::shared_ptr<FakeScreenCapture> capture)
      : factory_(factory), capture_(std::move(capture)) {}
  ~FakeScreenCapturer() override { capture_->released_ = true; }

  void start() override {
    ++capture_->startCalls_;
    if (!factory_.scriptedStartResults.empty()) {
      auto result = factory_.scriptedStartResults.front();
      factory_.scriptedStartResults.pop_front();
      capture_->completeStart(result);
    } else if (factory_.autoStart) {
      capture_->completeStart(factory_.startError);
    }
  }
  void stop() override { ++capture_->stopCalls_; }

private:
  FakeScreenCapturerFactory& factory_;
  std::shared_ptr<FakeScreenCapture> capture_;
};

bool FakeScreenCapture::completeStart(std::optional<std::string> error) {
  if (startCalls_ == 0 || startReported_) return false;
  startReported_ = true;
  startError_ = error;
  queue_.post([delegate = delegate_, error] { delegate->onStartResult(error); });
  return true;
}

bool FakeScreenCapture::emitFrame(const webrtc::VideoFrame& frame) {
  if (!running()) return false;
  queue_.post([delegate = delegate_, frame] { delegate->onFrame(frame); });
  return true;
}

bool FakeScreenCapture::emitFrame(int width, int height, int64_t timestampNs, uint32_t bgrx, int rotation) {
  auto buffer = std::make_shared<webrtc::BgraBuffer>(width, height);
  uint8_t* row = buffer->mutableData();
  for (int y = 0; y < height; ++y, row += buffer->stride()) {
    for (int x = 0; x < width; ++x) std::memcpy(row + 4 * x, &bgrx, 4);
  }
  return emitFrame(webrtc::VideoFrame{buffer, rotation, timestampNs});
}

bool FakeScreenCapture::failCapture(const std::string& error) {
  if (!running()) return false;
  failed_ = true;
  queue_.post([delegate = delegate_, error] { delegate->onCaptureError(error); });
  return true;
}

std::unique_ptr<ScreenCapturer> FakeScreenCapturerFactory::create(
    const CaptureConfig& config, std::shared_ptr<ScreenCapturer::Delegate> delegate) {
  if (failCreate) return nullptr;
  auto capture = std::make_shared<FakeScreenCapture>(queue_, config, std::move(delegate));
  captures_.push_back(capture);
  return std::make_unique<FakeScreenCapturer>(*this, capture);
}

int FakeScreenCapturerFactory::live() const {
  return static_cast<int>(std::count_if(captures_.begin(), captures_.end(),
                                        [](const auto& c) { return !c->stopped(); }));
}

}  // namespace vq::testing
