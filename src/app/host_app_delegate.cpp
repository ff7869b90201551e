#include "app/host_app_delegate.h"

#include "base/log.h"

namespace vq {

HostAppDelegate::HostAppDelegate(Steps steps, const AppInfo& appInfo)
    : steps_(std::move(steps)), appInfo_(appInfo) {}

void HostAppDelegate::applicationDidFinishLaunching() {
  const std::string room = steps_.resolveRoom();
  host_ = steps_.createHost(room);
  // Notification permission: only an application with an identifier can ask.
  if (!appInfo_.bundleIdentifier()) {
    logLine("[notify] skipping UNUserNotifications (no bundle identifier)");
  }
}

bool HostAppDelegate::applicationShouldHandleReopen() { return true; }

}  // namespace vq
