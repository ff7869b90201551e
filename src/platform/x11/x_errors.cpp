#include "platform/x11/x_errors.h"

#include <X11/Xlib.h>

#include <atomic>
#include <mutex>
#include <string>

#include "base/log.h"

namespace vq::x11 {

namespace {

std::atomic<long> loggedErrors{0};

int onXError(Display* display, XErrorEvent* event) {
  // Bound the log: a stream of failing requests must not flood it.
  if (loggedErrors.fetch_add(1) < 50) {
    char text[256] = {0};
    XGetErrorText(display, event->error_code, text, sizeof text - 1);
    logLine("[x11] protocol error: " + std::string(text) + " (request " + std::to_string(event->request_code) + "." +
            std::to_string(event->minor_code) + ")");
  }
  return 0;
}

int onXIOError(Display*) {
  logLine("[x11] lost the connection to the X server");
  return 0;
}

}  // namespace

void installNonFatalErrorHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    XSetErrorHandler(onXError);
    XSetIOErrorHandler(onXIOError);
  });
}

}  // namespace vq::x11
