#include "platform/linux/json_app_info.h"

#include <filesystem>
#include <system_error>

#include "base/json.h"
#include "base/log.h"
#include "platform/linux/small_file.h"

namespace vq {

namespace {

constexpr std::size_t kMaxInfoBytes = 1 << 20;
constexpr const char* kRelativeInfoPath = "share/velquarin/Info.json";

}  // namespace

JsonAppInfo::JsonAppInfo(const std::string& path) {
  using linux_platform::SmallFile;
  const SmallFile file = linux_platform::readSmallFile(path, kMaxInfoBytes);
  switch (file.status) {
    case SmallFile::Status::missing:
      return;
    case SmallFile::Status::unreadable:
    case SmallFile::Status::tooLarge:
      logLine("[app] information dictionary " + path + " ignored: cannot read it (" + file.error + ")");
      return;
    case SmallFile::Status::ok:
      break;
  }
  const std::optional<Json> root = parseJsonObject(file.content);
  if (!root) {
    logLine("[app] information dictionary " + path + " ignored: not a JSON object");
    return;
  }
  for (const auto& [key, value] : root->items()) {
    if (value.is_string()) values_.emplace(key, value.get<std::string>());
  }
}

std::string JsonAppInfo::defaultPath() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return pathForExecutable(exe.string());
}

std::string JsonAppInfo::pathForExecutable(const std::string& executable) {
  const std::filesystem::path exe(executable);
  std::filesystem::path dir = exe.parent_path().parent_path();
  const std::filesystem::path installed = dir / kRelativeInfoPath;
  for (int level = 0; level < 3 && !dir.empty(); ++level) {
    const std::filesystem::path candidate = dir / kRelativeInfoPath;
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate.string();
    if (dir == dir.parent_path()) break;
    dir = dir.parent_path();
  }
  return installed.string();
}

std::optional<std::string> JsonAppInfo::string(std::string_view key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> JsonAppInfo::bundleIdentifier() const {
  auto id = string("bundleIdentifier");
  if (id && id->empty()) return std::nullopt;
  return id;
}

}  // namespace vq
