#pragma once

#include <memory>
#include <string>

#include "platform/screens.h"

namespace vq {

// The X screen's RandR monitors, in the server's order. A monitor's display id
// is its name atom (stable for the server's life, whatever the order);
// frame and bounds are both the monitor's rectangle (points are pixels on X11);
// rotation comes from the CRTC of the monitor's first output (0 when unknown).
// Without RandR monitors the whole screen is one display with id 1.
// Thread-safe: a connection of its own, behind a mutex.
class X11Screens final : public Screens {
public:
  // Opens the display (empty: $DISPLAY). Null when it cannot be opened.
  static std::unique_ptr<X11Screens> open(const std::string& displayName = {});
  ~X11Screens() override;

  std::vector<ScreenInfo> screens() const override;
  std::optional<Rect> displayBounds(uint32_t displayId) const override;
  double displayRotation(uint32_t displayId) const override;

  struct Impl;

private:
  explicit X11Screens(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vq
