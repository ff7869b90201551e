#pragma once

#include <cstddef>
#include <string>

namespace vq::linux_platform {

// The outcome of reading a small configuration or system file whole.
struct SmallFile {
  enum class Status { ok, missing, unreadable, tooLarge };
  Status status = Status::missing;
  std::string content;  // when ok
  std::string error;    // a short reason when unreadable
};

// Reads the regular file at `path` when it holds at most `maxBytes` bytes.
// "missing" means no such file (or a missing folder on its path).
SmallFile readSmallFile(const std::string& path, std::size_t maxBytes);

}  // namespace vq::linux_platform
