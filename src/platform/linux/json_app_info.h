#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app_info.h"

namespace vq {

// The information dictionary read once from a JSON object file. Only string
// members count. A missing file is an empty dictionary; an unreadable or
// malformed file, or one that is not a JSON object, is an empty dictionary and
// one log line naming the file. The bundle identifier is the non-empty string
// under "bundleIdentifier".
class JsonAppInfo final : public AppInfo {
public:
  explicit JsonAppInfo(const std::string& path);

  // Where the installed application keeps its dictionary:
  // <prefix>/share/velquarin/Info.json for <prefix>/bin/velquarin-host.
  static std::string defaultPath();
  // The same for a given executable path. The executable's folder's parent and
  // the next two ancestors are tried in turn (the build tree keeps the
  // executable at <build>/src/app and the dictionary at <build>/share); the
  // first folder that has the file wins, else the installed location is given.
  static std::string pathForExecutable(const std::string& executable);

  std::optional<std::string> string(std::string_view key) const override;
  std::optional<std::string> bundleIdentifier() const override;

private:
  std::map<std::string, std::string, std::less<>> values_;
};

}  // namespace vq
