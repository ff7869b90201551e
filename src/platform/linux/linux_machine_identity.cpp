#include "platform/linux/linux_machine_identity.h"

#include <unistd.h>

#include <climits>
#include <string_view>

#include "platform/linux/small_file.h"

namespace vq {

namespace {

constexpr std::size_t kMaxIdentityFileBytes = 64 * 1024;

std::string_view trimmed(std::string_view s) {
  const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// The file's content without surrounding white space; absent when the file
// cannot be read or holds nothing.
std::optional<std::string> readValue(const std::string& path) {
  const auto file = linux_platform::readSmallFile(path, kMaxIdentityFileBytes);
  if (file.status != linux_platform::SmallFile::Status::ok) return std::nullopt;
  const std::string_view value = trimmed(file.content);
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> systemHostName() {
  char buf[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return std::nullopt;
  std::string name(buf);
  if (name.empty()) return std::nullopt;
  return name;
}

// Removes one level of shell quoting: '...' literally, "..." with backslash
// escapes of \ " $ and `, and bare words with backslash escapes.
std::string unquoted(std::string_view v) {
  std::string out;
  char quote = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const char c = v[i];
    if (quote == '\'') {
      if (c == '\'') {
        quote = 0;
      } else {
        out.push_back(c);
      }
    } else if (quote == '"') {
      if (c == '"') {
        quote = 0;
      } else if (c == '\\' && i + 1 < v.size() && std::string_view("\\\"$`").find(v[i + 1]) != std::string_view::npos) {
        out.push_back(v[++i]);
      } else {
        out.push_back(c);
      }
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '\\' && i + 1 < v.size()) {
      out.push_back(v[++i]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

LinuxMachineIdentity::LinuxMachineIdentity() : LinuxMachineIdentity(Sources{}) {}

LinuxMachineIdentity::LinuxMachineIdentity(Sources sources) : sources_(std::move(sources)) {
  if (!sources_.hostName) sources_.hostName = systemHostName;
}

std::optional<std::string> LinuxMachineIdentity::hardwareUUID() const {
  // Some firmware leaves the product UUID unset (all zeros); that identifies
  // nothing, so the machine id is used instead.
  if (auto uuid = readValue(sources_.productUuidPath); uuid && *uuid != "00000000-0000-0000-0000-000000000000") {
    return uuid;
  }
  // systemd writes "uninitialized" during a first boot that has not completed.
  if (auto id = readValue(sources_.machineIdPath); id && *id != "uninitialized") return id;
  return std::nullopt;
}

std::optional<std::string> LinuxMachineIdentity::computerName() const {
  const auto file = linux_platform::readSmallFile(sources_.machineInfoPath, kMaxIdentityFileBytes);
  if (file.status == linux_platform::SmallFile::Status::ok) {
    if (auto pretty = prettyHostName(file.content)) return pretty;
  }
  return sources_.hostName();
}

std::optional<std::string> LinuxMachineIdentity::prettyHostName(const std::string& machineInfo) {
  constexpr std::string_view kKey = "PRETTY_HOSTNAME=";
  std::optional<std::string> result;
  std::string_view rest = machineInfo;
  while (!rest.empty()) {
    const std::size_t eol = rest.find('\n');
    std::string_view line = rest.substr(0, eol);
    rest = eol == std::string_view::npos ? std::string_view{} : rest.substr(eol + 1);
    line = trimmed(line);
    if (line.substr(0, kKey.size()) != kKey) continue;
    // A later assignment overrides an earlier one, as when the file is sourced.
    result = unquoted(line.substr(kKey.size()));
  }
  if (result && result->empty()) return std::nullopt;
  return result;
}

}  // namespace vq
