#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vq {

// The application's information dictionary. Only string values count: a key
// holding another type reads as absent. Any thread.
class AppInfo {
public:
  AppInfo() = default;
  AppInfo(const AppInfo&) = delete;
  AppInfo& operator=(const AppInfo&) = delete;
  virtual ~AppInfo() = default;

  virtual std::optional<std::string> string(std::string_view key) const = 0;
  // The application's identifier (e.g. "org.velquarin.host"), absent when none.
  virtual std::optional<std::string> bundleIdentifier() const = 0;
};

}  // namespace vq
