#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/machine_identity.h"

namespace vq {

// Machine facts from the usual Linux files, read at each call.
//
// hardwareUUID: the firmware's product UUID when readable (usually only by
// root) and meaningful, else the systemd machine id.
// computerName: the pretty host name of /etc/machine-info, else the host name.
class LinuxMachineIdentity final : public MachineIdentity {
public:
  struct Sources {
    std::string productUuidPath = "/sys/class/dmi/id/product_uuid";
    std::string machineIdPath = "/etc/machine-id";
    std::string machineInfoPath = "/etc/machine-info";
    // The kernel's host name; gethostname() when empty.
    std::function<std::optional<std::string>()> hostName;
  };

  LinuxMachineIdentity();
  explicit LinuxMachineIdentity(Sources sources);

  std::optional<std::string> hardwareUUID() const override;
  std::optional<std::string> computerName() const override;

  // The PRETTY_HOSTNAME value of a machine-info text (shell-style assignments),
  // with its quotes removed; absent when missing or empty.
  static std::optional<std::string> prettyHostName(const std::string& machineInfo);

private:
  Sources sources_;
};

}  // namespace vq
