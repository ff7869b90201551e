#include "platform/x11/x11_input_sink.h"
#include "platform/x11/x_errors.h"

#include <array>
#include <cstdint>
#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

#include "platform/x11/key_translation.h"
#include "platform/x11/wheel_translation.h"

// X headers last: their macros (Bool, None, Status, ...) must not meet ours.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace vq {

namespace {

// The protocol carries pointer positions as 16-bit integers: clamp rather
// than let a far-off position wrap around.
int toCoordinate(double v) {
  if (std::isnan(v)) return 0;
  constexpr double lo = std::numeric_limits<int16_t>::min();
  constexpr double hi = std::numeric_limits<int16_t>::max();
  if (v <= lo) return static_cast<int>(lo);
  if (v >= hi) return static_cast<int>(hi);
  return static_cast<int>(std::lround(v));
}

// Input-model button number → X button.
unsigned xButton(int button) {
  switch (button) {
    case 1:
      return 3;  // right
    case 2:
      return 2;  // center
    default:
      return 1;  // left
  }
}

}  // namespace

struct X11InputSink::Impl {
  Display* display = nullptr;
  int screen = 0;
  bool hasXTest = false;
  std::mutex mutex;
  x11::WheelAccumulator vertical, horizontal;
  // Per modifier: the key code pressed for it, and every key code that counts
  // as that modifier being down (its row of the modifier map).
  std::array<KeyCode, x11::kModifierCount> pressCode{};
  std::array<std::vector<KeyCode>, x11::kModifierCount> downCodes;

  ~Impl() {
    if (display) XCloseDisplay(display);
  }

  void loadModifiers() {
    XModifierKeymap* map = XGetModifierMapping(display);
    for (std::size_t i = 0; i < x11::kModifierCount; ++i) {
      const auto m = static_cast<x11::Modifier>(i);
      pressCode[i] = XKeysymToKeycode(display, x11::modifierKeysym(m));
      downCodes[i].clear();
      if (pressCode[i] == 0) continue;
      downCodes[i].push_back(pressCode[i]);
      if (!map) continue;
      // The modifier-map row that holds our key: every key of it counts.
      for (int row = 0; row < 8; ++row) {
        bool inRow = false;
        for (int k = 0; k < map->max_keypermod; ++k) {
          if (map->modifiermap[row * map->max_keypermod + k] == pressCode[i]) inRow = true;
        }
        if (!inRow) continue;
        for (int k = 0; k < map->max_keypermod; ++k) {
          const KeyCode c = map->modifiermap[row * map->max_keypermod + k];
          if (c != 0 && c != pressCode[i]) downCodes[i].push_back(c);
        }
      }
    }
    if (map) XFreeModifiermap(map);
  }

  // Which key codes the server has down now.
  std::array<bool, 256> keysDown() {
    char keys[32];
    XQueryKeymap(display, keys);
    std::array<bool, 256> out{};
    for (int code = 0; code < 256; ++code) out[code] = (keys[code / 8] >> (code % 8)) & 1;
    return out;
  }

  void button(unsigned b, bool press) { XTestFakeButtonEvent(display, b, press ? True : False, CurrentTime); }
};

std::unique_ptr<X11InputSink> X11InputSink::open(const std::string& displayName) {
  auto impl = std::make_unique<Impl>();
  x11::installNonFatalErrorHandlers();
  impl->display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
  if (!impl->display) return nullptr;
  impl->screen = DefaultScreen(impl->display);
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  impl->hasXTest = XTestQueryExtension(impl->display, &eventBase, &errorBase, &major, &minor) == True;
  if (impl->hasXTest) {
    // Our fake input must not be held back by another client's server grab.
    XTestGrabControl(impl->display, True);
  }
  impl->loadModifiers();
  return std::unique_ptr<X11InputSink>(new X11InputSink(std::move(impl)));
}

X11InputSink::X11InputSink(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

X11InputSink::~X11InputSink() = default;

bool X11InputSink::postMouseEvent(int type, double x, double y, int button, std::optional<int64_t>) {
  std::lock_guard lock(impl_->mutex);
  if (!impl_->hasXTest) return false;
  Display* d = impl_->display;
  XTestFakeMotionEvent(d, impl_->screen, toCoordinate(x), toCoordinate(y), CurrentTime);
  switch (type) {
    case 1:   // left down
    case 3:   // right down
    case 25:  // other down
      impl_->button(xButton(button), true);
      break;
    case 2:
    case 4:
    case 26:
      impl_->button(xButton(button), false);
      break;
    case 5:  // moved
    case 6:  // dragged: the server knows which button is down
    case 7:
    case 27:
      break;
    default:
      return false;
  }
  XFlush(d);
  return true;
}

bool X11InputSink::postScrollEvent(int32_t wheel1, int32_t wheel2) {
  std::lock_guard lock(impl_->mutex);
  if (!impl_->hasXTest) return false;
  const x11::WheelClicks clicks[] = {x11::wheelButton(true, impl_->vertical.add(wheel1)),
                                     x11::wheelButton(false, impl_->horizontal.add(wheel2))};
  for (const auto& c : clicks) {
    for (int32_t i = 0; i < c.count; ++i) {
      impl_->button(static_cast<unsigned>(c.button), true);
      impl_->button(static_cast<unsigned>(c.button), false);
    }
  }
  XFlush(impl_->display);
  return true;
}

bool X11InputSink::postKeyEvent(uint16_t virtualKey, bool down, uint64_t flags) {
  std::lock_guard lock(impl_->mutex);
  if (!impl_->hasXTest) return false;
  Display* d = impl_->display;
  const std::optional<uint32_t> keysym = x11::keysymForVirtualKey(virtualKey);
  if (!keysym) return false;
  const KeyCode code = XKeysymToKeycode(d, *keysym);
  if (code == 0) return false;

  const std::array<bool, 256> keys = impl_->keysDown();
  std::array<bool, x11::kModifierCount> held{};
  for (std::size_t i = 0; i < x11::kModifierCount; ++i) {
    for (KeyCode c : impl_->downCodes[i]) held[i] = held[i] || keys[c];
  }
  const x11::ModifierPlan plan = x11::planModifiers(flags, held);
  // Before the key: press our key for a missing modifier, or release every key
  // of an unwanted one that is down. After it: release what we pressed.
  for (const auto& step : plan.before) {
    const auto i = static_cast<std::size_t>(step.modifier);
    if (step.press) {
      if (impl_->pressCode[i] != 0) XTestFakeKeyEvent(d, impl_->pressCode[i], True, CurrentTime);
    } else {
      for (KeyCode c : impl_->downCodes[i]) {
        if (keys[c]) XTestFakeKeyEvent(d, c, False, CurrentTime);
      }
    }
  }
  XTestFakeKeyEvent(d, code, down ? True : False, CurrentTime);
  for (const auto& step : plan.after) {
    const auto i = static_cast<std::size_t>(step.modifier);
    if (impl_->pressCode[i] != 0) XTestFakeKeyEvent(d, impl_->pressCode[i], False, CurrentTime);
  }
  XFlush(d);
  return true;
}

bool X11InputSink::isTrusted(bool) {
  std::lock_guard lock(impl_->mutex);
  return impl_->hasXTest;
}

}  // namespace vq
