#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/input_sink.h"
#include "platform/screens.h"

namespace vq {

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

  // Process-wide state, readable for tests and statistics.
  std::optional<int> mouseDownButton;
  std::optional<Rect> targetFrame;
  std::optional<ScreenInfo> targetScreen;
  std::optional<uint32_t> targetDisplayID;
  double targetRotation = 0;
  bool usePointMapping = true;
  bool originFromTop = true;

private:
  Screens& screens_;
  InputSink& sink_;
};

}  // namespace vq
