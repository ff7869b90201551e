#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/machine_identity.h"

namespace vq::testing {

// A machine whose hardware UUID and computer name the test chooses (absent by
// default). Thread-safe.
class FakeMachineIdentity final : public MachineIdentity {
public:
  FakeMachineIdentity() = default;
  FakeMachineIdentity(std::optional<std::string> uuid, std::optional<std::string> name)
      : uuid_(std::move(uuid)), name_(std::move(name)) {}

  void setHardwareUUID(std::optional<std::string> uuid) {
    std::lock_guard lock(mutex_);
    uuid_ = std::move(uuid);
  }
  void setComputerName(std::optional<std::string> name) {
    std::lock_guard lock(mutex_);
    name_ = std::move(name);
  }

  std::optional<std::string> hardwareUUID() const override {
    std::lock_guard lock(mutex_);
    return uuid_;
  }
  std::optional<std::string> computerName() const override {
    std::lock_guard lock(mutex_);
    return name_;
  }

private:
  mutable std::mutex mutex_;
  std::optional<std::string> uuid_;
  std::optional<std::string> name_;
};

}  // namespace vq::testing
