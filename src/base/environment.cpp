#include "base/environment.h"

#include <cstdlib>
#include <limits>

namespace vq {

bool Environment::equals(std::string_view name, std::string_view value) const {
  auto v = get(name);
  return v && *v == value;
}

std::optional<std::string> Environment::nonEmpty(std::string_view name) const {
  auto v = get(name);
  if (!v || v->empty()) return std::nullopt;
  return v;
}

std::optional<int64_t> Environment::integer(std::string_view name) const {
  auto v = get(name);
  if (!v) return std::nullopt;
  return parseDecimalInt(*v);
}

std::optional<int64_t> parseDecimalInt(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulate the magnitude as unsigned so that INT64_MIN (whose magnitude is
  // one more than INT64_MAX) is representable.
  const uint64_t limit = negative ? uint64_t{1} << 63 : static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  uint64_t magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<uint64_t>(c - '0');
    if (magnitude > (limit - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  if (!negative) return static_cast<int64_t>(magnitude);
  if (magnitude == uint64_t{1} << 63) return std::numeric_limits<int64_t>::min();
  return -static_cast<int64_t>(magnitude);
}

std::optional<std::string> ProcessEnvironment::get(std::string_view name) const {
  // getenv needs a terminated name; a name with an embedded NUL cannot be set.
  const std::string key(name);
  if (key.find('\0') != std::string::npos) return std::nullopt;
  const char* value = std::getenv(key.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

MapEnvironment::MapEnvironment(std::map<std::string, std::string, std::less<>> values)
    : values_(std::move(values)) {}

std::optional<std::string> MapEnvironment::get(std::string_view name) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(name);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void MapEnvironment::set(std::string name, std::string value) {
  std::lock_guard lock(mutex_);
  values_.insert_or_assign(std::move(name), std::move(value));
}

void MapEnvironment::unset(std::string_view name) {
  std::lock_guard lock(mutex_);
  auto it = values_.find(name);
  if (it != values_.end()) values_.erase(it);
}

}  // namespace vq
