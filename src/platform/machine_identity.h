#pragma once

#include <optional>
#include <string>

namespace vq {

// Stable facts about this machine. Any thread.
class MachineIdentity {
public:
  MachineIdentity() = default;
  MachineIdentity(const MachineIdentity&) = delete;
  MachineIdentity& operator=(const MachineIdentity&) = delete;
  virtual ~MachineIdentity() = default;

  // The hardware UUID exactly as the platform reports it; absent when unknown.
  virtual std::optional<std::string> hardwareUUID() const = 0;
  // The computer's user-visible name; absent when unknown.
  virtual std::optional<std::string> computerName() const = 0;
};

}  // namespace vq
