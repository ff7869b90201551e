#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/app_info.h"

namespace vq {

class Host;

// The application's delegate: once launching has finished it decides the room,
// constructs the one Host, and (with the user interface) its status item and the
// notification set-up. It owns the Host for the life of the process.
class HostAppDelegate {
public:
  struct Steps {
    // Decides the room identifier.
    std::function<std::string()> resolveRoom;
    // Constructs the Host for a room (on its strand).
    std::function<std::shared_ptr<Host>(const std::string& room)> createHost;
  };

  HostAppDelegate(Steps steps, const AppInfo& appInfo);

  void applicationDidFinishLaunching();
  // The user re-activated the running application.
  bool applicationShouldHandleReopen();

  const std::shared_ptr<Host>& host() const { return host_; }

private:
  Steps steps_;
  const AppInfo& appInfo_;
  std::shared_ptr<Host> host_;
};

}  // namespace vq
