#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/input_sink.h"
#include "platform/screens.h"

namespace vq {

// Event types, button numbers and modifier flags of the input model (see
// platform/input_sink.h).
namespace input {
inline constexpr int kLeftMouseDown = 1, kLeftMouseUp = 2, kRightMouseDown = 3, kRightMouseUp = 4,
                     kMouseMoved = 5, kLeftMouseDragged = 6, kRightMouseDragged = 7,
                     kOtherMouseDown = 25, kOtherMouseUp = 26, kOtherMouseDragged = 27;
inline constexpr int kButtonLeft = 0, kButtonRight = 1, kButtonCenter = 2;
inline constexpr uint64_t kFlagShift = 0x20000, kFlagControl = 0x40000, kFlagOption = 0x80000,
                          kFlagCommand = 0x100000;
}  // namespace input

struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

// Turns the viewer's normalised pointer, wheel and key requests into events on
// the InputSink. Holds the target display, the mapping mode and the held button.
// Strand-confined.
class InputInjector {
public:
  InputInjector(Screens& screens, InputSink& sink);

  void setMappingMode(bool usePoints);
  void setOrigin(bool topOrigin);
  void setTargetScreen(int64_t index);

  void move(double nx, double ny);
  void mouseDown(double nx, double ny, int64_t button);
  void mouseUp(double nx, double ny, int64_t button);
  void click(double nx, double ny, int64_t button);
  void doubleClick(double nx, double ny, int64_t button);
  void wheel(double dx, double dy);
  void key(const std::string& code, bool down, const std::map<std::string, bool>& mods);
  bool ensureAccessibility();

  static std::optional<uint16_t> keyCode(std::string_view code);
  Point toPoint(double nx, double ny) const;

  // Viewer button (0 main, 1 middle, 2 secondary) to platform button.
  static int platformButton(int64_t viewerButton);
  // A wheel delta in pixels as a signed 32-bit integer: truncated toward zero,
  // clamped to the range, NaN as 0.
  static int32_t wheelDelta(double pixels);

  // Process-wide state, readable for tests and statistics.
  std::optional<int> mouseDownButton;
  std::optional<Rect> targetFrame;
  std::optional<ScreenInfo> targetScreen;
  std::optional<uint32_t> targetDisplayID;
  double targetRotation = 0;
  bool usePointMapping = true;
  bool originFromTop = true;

private:
  void postButton(double x, double y, int64_t viewerButton, bool down, std::optional<int64_t> clickState);

  Screens& screens_;
  InputSink& sink_;
};

}  // namespace vq
