#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/screens.h"

namespace vq::testing {

// Scripted displays: the test says which screens exist (in order) and, per
// display id, its bounds and rotation. Thread-safe, so that capture threads may
// read it while the test changes it.
class FakeScreens final : public Screens {
public:
  struct Display {
    ScreenInfo screen;         // frame and display id (absent id: no display number)
    std::optional<Rect> bounds;  // displayBounds(id); defaults to the frame
    double rotation = 0;
  };

  FakeScreens() = default;
  explicit FakeScreens(std::vector<Display> displays);

  // Replaces every display.
  void setDisplays(std::vector<Display> displays);
  // Appends a screen whose bounds equal its frame; returns its index.
  std::size_t addScreen(Rect frame, std::optional<uint32_t> displayId, double rotation = 0);
  void clear();

  std::vector<ScreenInfo> screens() const override;
  std::optional<Rect> displayBounds(uint32_t displayId) const override;
  double displayRotation(uint32_t displayId) const override;

private:
  const Display* find(uint32_t displayId) const;

  mutable std::mutex mutex_;
  std::vector<Display> displays_;
};

}  // namespace vq::testing
