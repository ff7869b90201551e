#include "platform/x11/x11_screens.h"
#include "platform/x11/x_errors.h"

#include <mutex>
#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace vq {

namespace {

struct Monitor {
  uint32_t id = 0;
  Rect rect;
  double rotation = 0;
};

double degrees(Rotation r) {
  if (r & RR_Rotate_90) return 90;
  if (r & RR_Rotate_180) return 180;
  if (r & RR_Rotate_270) return 270;
  return 0;
}

}  // namespace

struct X11Screens::Impl {
  Display* display = nullptr;
  Window root = 0;
  bool hasMonitors = false;
  mutable std::mutex mutex;

  ~Impl() {
    if (display) XCloseDisplay(display);
  }

  double crtcRotation(XRRScreenResources* res, RROutput output) const {
    if (!res) return 0;
    double rotation = 0;
    if (XRROutputInfo* info = XRRGetOutputInfo(display, res, output)) {
      if (info->crtc) {
        if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, res, info->crtc)) {
          rotation = degrees(crtc->rotation);
          XRRFreeCrtcInfo(crtc);
        }
      }
      XRRFreeOutputInfo(info);
    }
    return rotation;
  }

  // The current monitors; the caller holds the mutex.
  std::vector<Monitor> monitors() const {
    std::vector<Monitor> out;
    if (hasMonitors) {
      int n = 0;
      if (XRRMonitorInfo* list = XRRGetMonitors(display, root, True, &n)) {
        XRRScreenResources* res = XRRGetScreenResourcesCurrent(display, root);
        for (int i = 0; i < n; ++i) {
          const XRRMonitorInfo& m = list[i];
          Monitor mon;
          mon.id = m.name ? static_cast<uint32_t>(m.name) : static_cast<uint32_t>(i + 1);
          mon.rect = Rect{double(m.x), double(m.y), double(m.width), double(m.height)};
          if (m.noutput > 0) mon.rotation = crtcRotation(res, m.outputs[0]);
          out.push_back(mon);
        }
        if (res) XRRFreeScreenResources(res);
        XRRFreeMonitors(list);
      }
    }
    if (out.empty()) {
      const int s = DefaultScreen(display);
      out.push_back(Monitor{1, Rect{0, 0, double(DisplayWidth(display, s)), double(DisplayHeight(display, s))}, 0});
    }
    return out;
  }
};

std::unique_ptr<X11Screens> X11Screens::open(const std::string& displayName) {
  auto impl = std::make_unique<Impl>();
  x11::installNonFatalErrorHandlers();
  impl->display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
  if (!impl->display) return nullptr;
  impl->root = DefaultRootWindow(impl->display);
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  if (XRRQueryExtension(impl->display, &eventBase, &errorBase) && XRRQueryVersion(impl->display, &major, &minor)) {
    impl->hasMonitors = major > 1 || (major == 1 && minor >= 5);
  }
  return std::unique_ptr<X11Screens>(new X11Screens(std::move(impl)));
}

X11Screens::X11Screens(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
X11Screens::~X11Screens() = default;

std::vector<ScreenInfo> X11Screens::screens() const {
  std::lock_guard lock(impl_->mutex);
  std::vector<ScreenInfo> out;
  for (const Monitor& m : impl_->monitors()) out.push_back(ScreenInfo{m.rect, m.id});
  return out;
}

std::optional<Rect> X11Screens::displayBounds(uint32_t displayId) const {
  std::lock_guard lock(impl_->mutex);
  for (const Monitor& m : impl_->monitors()) {
    if (m.id == displayId) return m.rect;
  }
  return std::nullopt;
}

double X11Screens::displayRotation(uint32_t displayId) const {
  std::lock_guard lock(impl_->mutex);
  for (const Monitor& m : impl_->monitors()) {
    if (m.id == displayId) return m.rotation;
  }
  return 0;
}

}  // namespace vq
