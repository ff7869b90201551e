#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/room_identity.h"
#include "base/environment.h"
#include "fakes/fake_app_info.h"
#include "fakes/fake_machine_identity.h"
#include "fakes/fake_random.h"

using vq::Json;

namespace {

// shortHash("abc") and shortHash(""): the first 8 bytes of the published
// SHA-256 test vectors.
constexpr const char* kHashAbc = "ba7816bf8f01cfea";
constexpr const char* kHashEmpty = "e3b0c44298fc1c14";

struct Machine {
  std::optional<std::string> uuid;
  std::optional<std::string> name;
};

const Machine kMachineWithUuid{"ABC", "Other Name"};

}  // namespace

TEST(RoomIdentity, ResolveFollowsThePrecedenceOfSources) {
  const struct {
    const char* what;
    Json info;
    std::map<std::string, std::string, std::less<>> env;
    std::vector<std::string> args;
    Machine machine;
    std::string want;
  } cases[] = {
      {"info demo beats everything", {{"VELQUARIN_DEMO", "1"}, {"VELQUARIN_ROOM", "R"}},
       {{"ROOM", "env"}}, {"prog", "arg"}, kMachineWithUuid, "demo"},
      {"env demo beats explicit rooms", {{"VELQUARIN_ROOM", "R"}}, {{"DEMO", "1"}, {"ROOM", "env"}},
       {"prog", "arg"}, kMachineWithUuid, "demo"},
      {"info demo must be the string 1", {{"VELQUARIN_DEMO", 1}}, {{"ROOM", "Env"}}, {"prog"}, kMachineWithUuid, "env"},
      {"info demo true is not 1", {{"VELQUARIN_DEMO", true}}, {}, {"prog"}, kMachineWithUuid, kHashAbc},
      {"env demo word true", {}, {{"DEMO", "true"}, {"ROOM", "Team-A"}}, {"prog"}, kMachineWithUuid, "team-a"},
      {"env demo 01", {}, {{"DEMO", "01"}}, {"prog", "Arg"}, kMachineWithUuid, "arg"},
      {"env demo with a space", {{"VELQUARIN_DEMO", "1 "}}, {{"DEMO", "1 "}}, {"prog"}, kMachineWithUuid, kHashAbc},
      {"info room beats env room", {{"VELQUARIN_ROOM", "Info-Room"}}, {{"ROOM", "env"}}, {"prog", "arg"},
       kMachineWithUuid, "info-room"},
      {"info room number is ignored", {{"VELQUARIN_ROOM", 42}}, {{"ROOM", "Env"}}, {"prog"}, kMachineWithUuid, "env"},
      {"info room empty is not set", {{"VELQUARIN_ROOM", ""}}, {}, {"prog", "ARG"}, kMachineWithUuid, "arg"},
      {"env room keeps spaces", {}, {{"ROOM", "  Team A  "}}, {"prog", "arg"}, kMachineWithUuid, "  team a  "},
      {"env room empty falls to the argument", {}, {{"ROOM", ""}}, {"prog", "MyRoom"}, kMachineWithUuid, "myroom"},
      {"unicode lower-casing", {}, {{"ROOM", "\xc4\xb0STANBUL-\xc3\x84"}}, {"prog"}, kMachineWithUuid,
       "i\xcc\x87stanbul-\xc3\xa4"},
      {"only the first argument counts", {}, {}, {"prog", "", "wss://x"}, kMachineWithUuid, kHashAbc},
      {"no arguments at all", {}, {}, {}, kMachineWithUuid, kHashAbc},
      {"hardware uuid lower-cased before hashing", {}, {}, {"prog"}, {"ABC", std::nullopt}, kHashAbc},
      {"computer name when no uuid", {}, {}, {"prog"}, {std::nullopt, "ABC"}, kHashAbc},
      {"empty uuid counts as none", {}, {}, {"prog"}, {"", "ABC"}, kHashAbc},
      {"empty name hashes nothing", {}, {}, {"prog"}, {"", ""}, "random"},
  };
  for (const auto& c : cases) {
    vq::testing::MapAppInfo info(c.info);
    vq::MapEnvironment env(c.env);
    vq::testing::FakeMachineIdentity machine(c.machine.uuid, c.machine.name);
    vq::testing::FakeRandom random;
    random.pushUuid("0F0E0D0C-0000-4000-8000-ABCDEF012345");
    const std::string want = c.want == "random" ? vq::shortHash("0f0e0d0c-0000-4000-8000-abcdef012345") : c.want;
    EXPECT_EQ(vq::resolveRoomId(info, env, c.args, machine, random), want) << c.what;
    EXPECT_EQ(random.uuidCalls(), c.want == "random" ? 1 : 0) << c.what;
  }
}

TEST(RoomIdentity, MachineDerivedIdIsStableUnlessOnlyRandomnessIsLeft) {
  vq::testing::FakeMachineIdentity machine("4C4C4544-0042-3510-8052-B4C04F333132", "Studio");
  vq::testing::FakeRandom random;
  const std::string first = vq::machineDerivedRoomId(machine, random);
  EXPECT_EQ(first, vq::machineDerivedRoomId(machine, random));
  EXPECT_EQ(first, vq::shortHash("4c4c4544-0042-3510-8052-b4c04f333132"));
  EXPECT_EQ(vq::machineHardwareUUID(machine), "4C4C4544-0042-3510-8052-B4C04F333132");

  machine.setHardwareUUID(std::nullopt);
  machine.setComputerName(std::nullopt);
  EXPECT_EQ(vq::machineHardwareUUID(machine), std::nullopt);
  const std::string a = vq::machineDerivedRoomId(machine, random);
  const std::string b = vq::machineDerivedRoomId(machine, random);
  EXPECT_NE(a, b);
  EXPECT_EQ(random.uuidCalls(), 2);
  // With the real generator too.
  EXPECT_NE(vq::machineDerivedRoomId(machine, vq::secureRandom()), vq::machineDerivedRoomId(machine, vq::secureRandom()));
}

TEST(RoomIdentity, ShortHashIsSixteenHexDigitsAndCaseSensitive) {
  EXPECT_EQ(vq::shortHash(""), kHashEmpty);
  EXPECT_EQ(vq::shortHash("abc"), kHashAbc);
  EXPECT_NE(vq::shortHash("ABC"), kHashAbc);
  const std::regex hex16("[0-9a-f]{16}");
  for (const char* text : {"", "a", "Team-A", "\xf0\x9f\x98\x80", "a much longer text than one block of the digest......"}) {
    EXPECT_TRUE(std::regex_match(vq::shortHash(text), hex16)) << text;
  }
}
