#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "platform/app_info.h"

namespace vq::testing {

// An information dictionary held as a JSON object, so that tests can put
// values of any type under a key (only strings count, as in the real one).
// The bundle identifier is the string under "bundleIdentifier".
class MapAppInfo final : public AppInfo {
public:
  MapAppInfo() : values_(Json::object()) {}
  explicit MapAppInfo(Json values) : values_(values.is_object() ? std::move(values) : Json::object()) {}

  void set(const std::string& key, Json value) {
    std::lock_guard lock(mutex_);
    values_[key] = std::move(value);
  }
  void erase(const std::string& key) {
    std::lock_guard lock(mutex_);
    values_.erase(key);
  }

  std::optional<std::string> string(std::string_view key) const override {
    std::lock_guard lock(mutex_);
    return getString(values_, key);
  }
  std::optional<std::string> bundleIdentifier() const override {
    auto id = string("bundleIdentifier");
    if (id && id->empty()) return std::nullopt;
    return id;
  }

private:
  mutable std::mutex mutex_;
  Json values_;
};

}  // namespace vq::testing
