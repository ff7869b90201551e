#include "fakes/fake_screens.h"

#include <utility>

namespace vq::testing {

FakeScreens::FakeScreens(std::vector<Display> displays) : displays_(std::move(displays)) {}

void FakeScreens::setDisplays(std::vector<Display> displays) {
  std::lock_guard lock(mutex_);
  displays_ = std::move(displays);
}

std::size_t FakeScreens::addScreen(Rect frame, std::optional<uint32_t> displayId, double rotation) {
  std::lock_guard lock(mutex_);
  displays_.push_back(Display{ScreenInfo{frame, displayId}, frame, rotation});
  return displays_.size() - 1;
}

void FakeScreens::clear() {
  std::lock_guard lock(mutex_);
  displays_.clear();
}

std::vector<ScreenInfo> FakeScreens::screens() const {
  std::lock_guard lock(mutex_);
  std::vector<ScreenInfo> out;
  out.reserve(displays_.size());
  for (const auto& d : displays_) out.push_back(d.screen);
  return out;
}

const FakeScreens::Display* FakeScreens::find(uint32_t displayId) const {
  for (const auto& d : displays_) {
    if (d.screen.displayId == displayId) return &d;
  }
  return nullptr;
}

std::optional<Rect> FakeScreens::displayBounds(uint32_t displayId) const {
  std::lock_guard lock(mutex_);
  const Display* d = find(displayId);
  if (!d) return std::nullopt;
  return d->bounds ? d->bounds : std::optional<Rect>(d->screen.frame);
}

double FakeScreens::displayRotation(uint32_t displayId) const {
  std::lock_guard lock(mutex_);
  const Display* d = find(displayId);
  return d ? d->rotation : 0;
}

}  // namespace vq::testing
