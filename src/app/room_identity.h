#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/environment.h"
#include "base/random.h"
#include "platform/app_info.h"
#include "platform/machine_identity.h"

namespace vq {

// The room this host joins, decided once at launch; the first source that
// applies wins:
//   1. information-dictionary key "VELQUARIN_DEMO" is the string "1": "demo"
//   2. environment "DEMO" is "1": "demo"
//   3. information-dictionary key "VELQUARIN_ROOM", a non-empty string
//   4. environment "ROOM", non-empty
//   5. args[1] (args[0] is the program path), non-empty
//   6. machineDerivedRoomId()
// Configured values (3-5) are lower-cased with full Unicode case mapping and
// otherwise kept as they are (no trimming, no validation). Never empty.
std::string resolveRoomId(const AppInfo& appInfo, const Environment& env, const std::vector<std::string>& args,
                          const MachineIdentity& machine, RandomSource& random);

// shortHash of the lower-cased hardware UUID, else of the lower-cased computer
// name, else of a fresh random UUID (the only case that changes per launch).
std::string machineDerivedRoomId(const MachineIdentity& machine, RandomSource& random);

// The hardware UUID as the platform reports it; absent when unknown or empty.
std::optional<std::string> machineHardwareUUID(const MachineIdentity& machine);

// The first 8 bytes of SHA-256 over the bytes of `text`, as 16 lower-case
// hexadecimal digits.
std::string shortHash(std::string_view text);

}  // namespace vq
