#include "input/input_injector.h"

#include <cmath>
#include <limits>

#include "base/log.h"
#include "input/key_table.h"

namespace vq {

namespace {

// v clamped to [0, limit]; NaN (from 0 x infinity) counts as 0.
double clampTo(double v, double limit) {
  if (std::isnan(v) || v < 0) return 0;
  if (v > limit) return limit;
  return v;
}

bool modSet(const std::map<std::string, bool>& mods, const char* name) {
  auto it = mods.find(name);
  return it != mods.end() && it->second;
}

}  // namespace

InputInjector::InputInjector(Screens& screens, InputSink& sink) : screens_(screens), sink_(sink) {}

void InputInjector::setMappingMode(bool usePoints) {
  usePointMapping = usePoints;
  logLine(usePoints ? "[input] mapping mode=points" : "[input] mapping mode=pixels");
}

void InputInjector::setOrigin(bool topOrigin) {
  originFromTop = topOrigin;
  logLine(topOrigin ? "[input] origin=top" : "[input] origin=bottom");
}

void InputInjector::setTargetScreen(int64_t index) {
  const std::vector<ScreenInfo> list = screens_.screens();
  const std::size_t chosen =
      (index >= 0 && static_cast<uint64_t>(index) < list.size()) ? static_cast<std::size_t>(index) : 0;
  if (list.empty()) {
    targetScreen.reset();
    targetFrame.reset();
    targetDisplayID.reset();
    targetRotation = 0;
    return;
  }
  const ScreenInfo& screen = list[chosen];
  targetScreen = screen;
  if (screen.displayId) {
    const uint32_t id = *screen.displayId;
    targetDisplayID = id;
    targetRotation = screens_.displayRotation(id);
    // A display that vanished between the two queries keeps the screen's frame.
    targetFrame = screens_.displayBounds(id).value_or(screen.frame);
    logLine("[input] target display id=" + std::to_string(id) +
            " rotation=" + std::to_string(static_cast<long long>(targetRotation)) +
            " bounds=" + rectText(*targetFrame));
  } else {
    targetFrame = screen.frame;
    targetDisplayID.reset();
    targetRotation = 0;
    logLine("[input] fallback target frame=" + rectText(screen.frame) + " (points)");
  }
}

Point InputInjector::toPoint(double nx, double ny) const {
  std::optional<Rect> frame;
  std::vector<ScreenInfo> list;
  bool listed = false;
  auto firstScreen = [&]() -> const ScreenInfo* {
    if (!listed) {
      list = screens_.screens();
      listed = true;
    }
    return list.empty() ? nullptr : &list.front();
  };

  if (usePointMapping) {
    if (targetScreen) {
      frame = targetScreen->frame;
    } else if (const ScreenInfo* first = firstScreen()) {
      frame = first->frame;
    }
  }
  if (!frame) {
    if (targetFrame) {
      frame = targetFrame;
    } else if (const ScreenInfo* first = firstScreen()) {
      if (first->displayId) frame = screens_.displayBounds(*first->displayId);
      if (!frame) frame = first->frame;
    } else {
      frame = Rect{};
    }
  }

  const double w = frame->width;
  const double h = frame->height;
  const double px = clampTo(w * nx, w);
  const double py = clampTo(h * ny, h);

  double x = px, y = py;
  switch (static_cast<int>(targetRotation)) {
    case 90:
      x = w - py;
      y = px;
      break;
    case 180:
      x = w - px;
      y = h - py;
      break;
    case 270:
      x = py;
      y = h - px;
      break;
    default:
      break;
  }
  return Point{x + frame->x, originFromTop ? y + frame->y : (h - y) + frame->y};
}

int InputInjector::platformButton(int64_t viewerButton) {
  switch (viewerButton) {
    case 1:
      return input::kButtonCenter;
    case 2:
      return input::kButtonRight;
    default:
      return input::kButtonLeft;
  }
}

int32_t InputInjector::wheelDelta(double pixels) {
  if (std::isnan(pixels)) return 0;
  constexpr double lo = std::numeric_limits<int32_t>::min();
  constexpr double hi = std::numeric_limits<int32_t>::max();
  if (pixels <= lo) return std::numeric_limits<int32_t>::min();
  if (pixels >= hi) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(pixels);  // truncates toward zero
}

void InputInjector::move(double nx, double ny) {
  const Point p = toPoint(nx, ny);
  if (mouseDownButton) {
    const int held = *mouseDownButton;
    const int type = held == input::kButtonRight    ? input::kRightMouseDragged
                     : held == input::kButtonCenter ? input::kOtherMouseDragged
                                                    : input::kLeftMouseDragged;
    sink_.postMouseEvent(type, p.x, p.y, held, std::nullopt);
  } else {
    sink_.postMouseEvent(input::kMouseMoved, p.x, p.y, input::kButtonLeft, std::nullopt);
  }
}

// The right button has its own event types; the middle button is posted with
// the "other button" types so that it really arrives as a middle press.
void InputInjector::postButton(double x, double y, int64_t viewerButton, bool down,
                               std::optional<int64_t> clickState) {
  const int button = platformButton(viewerButton);
  int type;
  if (viewerButton == 2) {
    type = down ? input::kRightMouseDown : input::kRightMouseUp;
  } else if (button == input::kButtonCenter) {
    type = down ? input::kOtherMouseDown : input::kOtherMouseUp;
  } else {
    type = down ? input::kLeftMouseDown : input::kLeftMouseUp;
  }
  sink_.postMouseEvent(type, x, y, button, clickState);
}

void InputInjector::mouseDown(double nx, double ny, int64_t button) {
  const Point p = toPoint(nx, ny);
  postButton(p.x, p.y, button, true, std::nullopt);
  mouseDownButton = platformButton(button);
}

void InputInjector::mouseUp(double nx, double ny, int64_t button) {
  const Point p = toPoint(nx, ny);
  postButton(p.x, p.y, button, false, std::nullopt);
  mouseDownButton.reset();
}

void InputInjector::click(double nx, double ny, int64_t button) {
  mouseDown(nx, ny, button);
  mouseUp(nx, ny, button);
}

void InputInjector::doubleClick(double nx, double ny, int64_t button) {
  const Point p = toPoint(nx, ny);
  for (int64_t state : {1, 2}) {
    postButton(p.x, p.y, button, true, state);
    postButton(p.x, p.y, button, false, state);
  }
}

void InputInjector::wheel(double dx, double dy) {
  sink_.postScrollEvent(wheelDelta(-dy), wheelDelta(dx));
}

void InputInjector::key(const std::string& code, bool down, const std::map<std::string, bool>& mods) {
  const std::optional<uint16_t> vk = keyCode(code);
  if (!vk) return;
  uint64_t flags = 0;
  if (modSet(mods, "shift")) flags |= input::kFlagShift;
  if (modSet(mods, "ctrl")) flags |= input::kFlagControl;
  if (modSet(mods, "alt")) flags |= input::kFlagOption;
  if (modSet(mods, "meta")) flags |= input::kFlagCommand;
  sink_.postKeyEvent(*vk, down, flags);
}

bool InputInjector::ensureAccessibility() {
  if (sink_.isTrusted(true)) return true;
  logLine("[control] Accessibility permission required: System Settings → Privacy & Security → Accessibility");
  return false;
}

std::optional<uint16_t> InputInjector::keyCode(std::string_view code) { return lookupKeyCode(code); }

}  // namespace vq
