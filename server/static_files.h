#pragma once

// Which file of the viewer folder answers an HTTP request target.

#include <filesystem>
#include <string>
#include <string_view>

namespace vq::relay {

struct StaticLookup {
  int status = 404;           // 200, 400 or 404
  std::filesystem::path file;  // the canonical file to serve when 200
  std::string contentType;
};

class StaticFiles {
public:
  // `root` may be missing; then every lookup is 404.
  explicit StaticFiles(const std::filesystem::path& root);

  bool available() const { return !root_.empty(); }
  const std::filesystem::path& root() const { return root_; }

  // `target` is the request target as received ("/app.js?v=2"). Percent
  // escapes are decoded; "..", hidden names (a leading "."), NUL and
  // backslashes are refused; a directory target ("/", "/sub/") means its
  // index.html. The file must be a regular file whose real path, symbolic
  // links resolved, lies inside the root.
  StaticLookup lookup(std::string_view target) const;

  static std::string contentTypeFor(const std::filesystem::path& file);

private:
  std::filesystem::path root_;  // canonical; empty when unavailable
};

// The viewer folder used when none is given: <exe dir>/../share/velquarin/viewer
// when it exists, else the source tree's viewer folder.
std::filesystem::path defaultViewerDir();

}  // namespace vq::relay
