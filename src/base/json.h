#pragma once

// JSON helpers with the value types the protocols use. nlohmann::json is the
// JSON library; these add exception-free parsing and serialising and typed
// member access in which a member of the wrong type counts as missing.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vq {

using Json = nlohmann::json;

// Parses `text` (which must be valid UTF-8) and returns it only when it is a
// JSON object.
std::optional<Json> parseJsonObject(std::string_view text);
// Compact UTF-8 JSON; nullopt when the value cannot be serialised (for example a
// string holding invalid UTF-8).
std::optional<std::string> toCompactJson(const Json& value);

bool isValidUtf8(std::string_view text);

// Typed member access on an object (a non-object `obj` has no members).
const Json* member(const Json& obj, std::string_view key);
std::optional<std::string> getString(const Json& obj, std::string_view key);
std::optional<bool> getBool(const Json& obj, std::string_view key);
// Any JSON number.
std::optional<double> getNumber(const Json& obj, std::string_view key);
// A JSON number with an integral value that fits a signed 64-bit integer
// (1.0 counts, 1.5 and 1e30 do not).
std::optional<int64_t> getInt64(const Json& obj, std::string_view key);
// The same, fitting a signed 32-bit integer.
std::optional<int32_t> getInt32(const Json& obj, std::string_view key);
const Json* getObject(const Json& obj, std::string_view key);
// An object every member of which is a boolean; nullopt otherwise.
std::optional<std::map<std::string, bool>> getBoolMap(const Json& obj, std::string_view key);

}  // namespace vq
