#include "app/room_identity.h"

#include <span>

#include "base/sha256.h"
#include "base/text.h"

namespace vq {

namespace {

std::optional<std::string> nonEmpty(std::optional<std::string> value) {
  if (!value || value->empty()) return std::nullopt;
  return value;
}

}  // namespace

std::string resolveRoomId(const AppInfo& appInfo, const Environment& env, const std::vector<std::string>& args,
                          const MachineIdentity& machine, RandomSource& random) {
  if (appInfo.string("VELQUARIN_DEMO") == "1") return "demo";
  if (env.equals("DEMO", "1")) return "demo";
  if (auto room = nonEmpty(appInfo.string("VELQUARIN_ROOM"))) return toLowerFull(*room);
  if (auto room = env.nonEmpty("ROOM")) return toLowerFull(*room);
  if (args.size() > 1 && !args[1].empty()) return toLowerFull(args[1]);
  return machineDerivedRoomId(machine, random);
}

std::string machineDerivedRoomId(const MachineIdentity& machine, RandomSource& random) {
  if (auto uuid = machineHardwareUUID(machine)) return shortHash(toLowerFull(*uuid));
  if (auto name = nonEmpty(machine.computerName())) return shortHash(toLowerFull(*name));
  return shortHash(toLowerFull(random.uuidV4()));
}

std::optional<std::string> machineHardwareUUID(const MachineIdentity& machine) {
  return nonEmpty(machine.hardwareUUID());
}

std::string shortHash(std::string_view text) {
  const Sha256Digest digest = sha256(text);
  return toHex(std::span<const uint8_t>(digest.data(), 8));
}

}  // namespace vq
