#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vq {

// A rectangle in the platform's global coordinates (points; on X11 points are
// pixels), origin at the top left.
struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

// "{{x, y}, {width, height}}", numbers in their shortest form.
std::string rectText(const Rect& rect);

struct ScreenInfo {
  Rect frame;                        // the screen's frame in points
  std::optional<uint32_t> displayId;  // absent when the platform gives no display number
};

// The displays of the machine, in the window system's order. Any thread; the
// answers reflect the current configuration (monitors may come and go).
class Screens {
public:
  Screens() = default;
  Screens(const Screens&) = delete;
  Screens& operator=(const Screens&) = delete;
  virtual ~Screens() = default;

  virtual std::vector<ScreenInfo> screens() const = 0;
  // The display's bounds in global pixel coordinates; absent for an unknown id.
  virtual std::optional<Rect> displayBounds(uint32_t displayId) const = 0;
  // Rotation in degrees (0, 90, 180, 270); 0 for an unknown id.
  virtual double displayRotation(uint32_t displayId) const = 0;
};

}  // namespace vq
