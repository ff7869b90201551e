#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vq {

// Read access to configuration variables. The process adapter reads the real
// environment at each call; MapEnvironment serves tests. Any thread.
class Environment {
public:
  Environment() = default;
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;
  virtual ~Environment() = default;

  // The variable's value, or nullopt when it is not set (an empty value is set).
  virtual std::optional<std::string> get(std::string_view name) const = 0;

  // Set and equal to `value` exactly.
  bool equals(std::string_view name, std::string_view value) const;
  // Set and not empty.
  std::optional<std::string> nonEmpty(std::string_view name) const;
  // Parsed with the decimal integer rule; nullopt when unset or rejected.
  std::optional<int64_t> integer(std::string_view name) const;
};

// The decimal integer rule: an optional leading "+" or "-", then one or more
// ASCII digits and nothing else, within the signed 64-bit range.
std::optional<int64_t> parseDecimalInt(std::string_view text);

class ProcessEnvironment final : public Environment {
public:
  std::optional<std::string> get(std::string_view name) const override;
};

// A fixed set of variables, for tests. Safe to change from one thread while
// another reads.
class MapEnvironment final : public Environment {
public:
  MapEnvironment() = default;
  explicit MapEnvironment(std::map<std::string, std::string, std::less<>> values);
  std::optional<std::string> get(std::string_view name) const override;
  void set(std::string name, std::string value);
  void unset(std::string_view name);

private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> values_;
};

}  // namespace vq
