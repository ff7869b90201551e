// The information dictionary and machine identity adapters, on temporary files.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/log.h"
#include "platform/linux/json_app_info.h"
#include "platform/linux/linux_machine_identity.h"

namespace fs = std::filesystem;

namespace {

class TempDir : public ::testing::Test {
protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "vq-identity-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    previousSink_ = vq::setLogSink([this](std::string_view line) { logs_.emplace_back(line); });
  }
  void TearDown() override {
    vq::setLogSink(previousSink_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::string write(const std::string& name, const std::string& content) {
    const fs::path p = dir_ / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
  std::vector<std::string> logs_;
  vq::LogSink previousSink_;
};

using JsonAppInfoTest = TempDir;
using MachineIdentityTest = TempDir;

}  // namespace

TEST_F(JsonAppInfoTest, OnlyStringValuesCount) {
  const std::string file = write("Info.json", R"({
    "bundleIdentifier": "org.velquarin.host", "VELQUARIN_ROOM": "Team-A",
    "VELQUARIN_DEMO": 1, "flag": true, "nested": {"a": "b"}, "list": ["x"], "nothing": null, "empty": ""
  })");
  vq::JsonAppInfo info(file);
  EXPECT_EQ(info.bundleIdentifier(), "org.velquarin.host");
  EXPECT_EQ(info.string("VELQUARIN_ROOM"), "Team-A");
  EXPECT_EQ(info.string("empty"), "");
  for (const char* key : {"VELQUARIN_DEMO", "flag", "nested", "list", "nothing", "absent", "a"}) {
    EXPECT_EQ(info.string(key), std::nullopt) << key;
  }
  EXPECT_TRUE(logs_.empty());
}

TEST_F(JsonAppInfoTest, UnusableFilesGiveAnEmptyDictionary) {
  const struct {
    const char* name;
    std::optional<std::string> content;  // absent: no file at all
    bool logged;
  } cases[] = {
      {"missing.json", std::nullopt, false},
      {"no-folder/Info.json", std::nullopt, false},
      {"malformed.json", R"({"bundleIdentifier": "x",)", true},
      {"array.json", R"(["bundleIdentifier"])", true},
      {"string.json", R"("org.velquarin.host")", true},
      {"empty.json", "", true},
      {"latin1.json", "{\"bundleIdentifier\": \"caf\xe9\"}", true},
      {"id-not-string.json", R"({"bundleIdentifier": 5})", false},
      {"id-empty.json", R"({"bundleIdentifier": ""})", false},
  };
  for (const auto& c : cases) {
    logs_.clear();
    const std::string file = c.content ? write(c.name, *c.content) : path(c.name);
    vq::JsonAppInfo info(file);
    EXPECT_EQ(info.bundleIdentifier(), std::nullopt) << c.name;
    if (c.logged) {
      ASSERT_EQ(logs_.size(), 1u) << c.name;
      EXPECT_NE(logs_[0].find(file), std::string::npos) << logs_[0];
    } else {
      EXPECT_TRUE(logs_.empty()) << c.name;
    }
  }
}

TEST_F(JsonAppInfoTest, UnreadableFileAndFolderAreLoggedOnce) {
  fs::create_directories(dir_ / "folder.json");
  vq::JsonAppInfo folder(path("folder.json"));
  EXPECT_EQ(folder.bundleIdentifier(), std::nullopt);
  ASSERT_EQ(logs_.size(), 1u);
  EXPECT_NE(logs_[0].find(path("folder.json")), std::string::npos);

  if (::geteuid() == 0) return;  // root reads files whatever their mode
  logs_.clear();
  const std::string file = write("locked.json", R"({"bundleIdentifier": "x"})");
  ::chmod(file.c_str(), 0);
  vq::JsonAppInfo locked(file);
  EXPECT_EQ(locked.bundleIdentifier(), std::nullopt);
  ASSERT_EQ(logs_.size(), 1u);
  EXPECT_NE(logs_[0].find(file), std::string::npos);
}

TEST_F(JsonAppInfoTest, PathForExecutableFindsInstalledAndBuildTreeLayouts) {
  // Installed: <prefix>/bin/velquarin-host next to <prefix>/share/velquarin.
  const std::string installed = write("prefix/share/velquarin/Info.json", "{}");
  EXPECT_EQ(vq::JsonAppInfo::pathForExecutable(path("prefix/bin/velquarin-host")), installed);
  // Build tree: <build>/src/app/velquarin-host and <build>/share/velquarin.
  const std::string built = write("build/share/velquarin/Info.json", "{}");
  EXPECT_EQ(vq::JsonAppInfo::pathForExecutable(path("build/src/app/velquarin-host")), built);
  // Nowhere: the installed location, which then reads as an empty dictionary.
  EXPECT_EQ(vq::JsonAppInfo::pathForExecutable(path("other/bin/velquarin-host")),
            path("other/share/velquarin/Info.json"));
  EXPECT_FALSE(vq::JsonAppInfo::defaultPath().empty());
}

TEST_F(MachineIdentityTest, HardwareUuidFallsBackToTheMachineId) {
  const struct {
    std::optional<std::string> productUuid, machineId, want;
  } cases[] = {
      {"4c4c4544-0042-3510-8052-b4c04f333132\n", "0123456789abcdef0123456789abcdef\n",
       "4c4c4544-0042-3510-8052-b4c04f333132"},
      {"4C4C4544-0042-3510-8052-B4C04F333132", std::nullopt, "4C4C4544-0042-3510-8052-B4C04F333132"},
      {std::nullopt, "0123456789abcdef0123456789abcdef\n", "0123456789abcdef0123456789abcdef"},
      {"\n", "0123456789abcdef0123456789abcdef\n", "0123456789abcdef0123456789abcdef"},
      {"00000000-0000-0000-0000-000000000000\n", "feedfeedfeedfeedfeedfeedfeedfeed", "feedfeedfeedfeedfeedfeedfeedfeed"},
      {"", "", std::nullopt},
      {std::nullopt, "uninitialized\n", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  int i = 0;
  for (const auto& c : cases) {
    const std::string sub = "case" + std::to_string(i++) + "/";
    vq::LinuxMachineIdentity::Sources sources;
    sources.productUuidPath = c.productUuid ? write(sub + "product_uuid", *c.productUuid) : path(sub + "product_uuid");
    sources.machineIdPath = c.machineId ? write(sub + "machine-id", *c.machineId) : path(sub + "machine-id");
    EXPECT_EQ(vq::LinuxMachineIdentity(sources).hardwareUUID(), c.want) << sub;
  }
}

TEST_F(MachineIdentityTest, ComputerNamePrefersThePrettyHostName) {
  vq::LinuxMachineIdentity::Sources sources;
  sources.machineInfoPath = path("machine-info");
  std::optional<std::string> kernelName = "kernel-name";
  sources.hostName = [&] { return kernelName; };
  vq::LinuxMachineIdentity identity(sources);

  EXPECT_EQ(identity.computerName(), "kernel-name");  // no machine-info file
  write("machine-info", "CHASSIS=laptop\nPRETTY_HOSTNAME=\"Ada's \\\"Laptop\\\"\"\nDEPLOYMENT=home\n");
  EXPECT_EQ(identity.computerName(), "Ada's \"Laptop\"");  // read at each call
  write("machine-info", "PRETTY_HOSTNAME=\n");
  EXPECT_EQ(identity.computerName(), "kernel-name");
  kernelName.reset();
  EXPECT_EQ(identity.computerName(), std::nullopt);

  const struct {
    const char* text;
    std::optional<std::string> want;
  } cases[] = {
      {"PRETTY_HOSTNAME=Studio", "Studio"},
      {"PRETTY_HOSTNAME='Ada \"A\" Laptop'", "Ada \"A\" Laptop"},
      {"PRETTY_HOSTNAME=\"Caf\xc3\xa9 Mac\"\n", "Caf\xc3\xa9 Mac"},
      {"PRETTY_HOSTNAME=Big\\ Box", "Big Box"},
      {"  PRETTY_HOSTNAME=\"x\"  \r\n", "x"},
      {"PRETTY_HOSTNAME=a\nPRETTY_HOSTNAME=b", "b"},
      {"# PRETTY_HOSTNAME=commented", std::nullopt},
      {"XPRETTY_HOSTNAME=other", std::nullopt},
      {"PRETTY_HOSTNAME=\"\"", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vq::LinuxMachineIdentity::prettyHostName(c.text), c.want) << c.text;
  }
}

TEST(LinuxMachineIdentity, RealMachineHasAName) {
  // The kernel always has a host name; the UUID may be unreadable without root
  // but /etc/machine-id exists on any systemd or dbus system.
  vq::LinuxMachineIdentity identity;
  EXPECT_TRUE(identity.computerName().has_value());
}
