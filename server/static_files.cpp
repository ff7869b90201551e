#include "static_files.h"

#include <array>
#include <cctype>
#include <optional>
#include <system_error>
#include <vector>

namespace vq::relay {

namespace fs = std::filesystem;

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size()) return std::nullopt;
    int hi = hexValue(s[i + 1]);
    int lo = hexValue(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

bool isInside(const fs::path& root, const fs::path& candidate) {
  auto r = root.begin();
  auto c = candidate.begin();
  for (; r != root.end(); ++r, ++c) {
    if (c == candidate.end() || *r != *c) return false;
  }
  return true;
}

}  // namespace

StaticFiles::StaticFiles(const fs::path& root) {
  std::error_code ec;
  fs::path canonical = fs::canonical(root, ec);
  if (!ec && fs::is_directory(canonical, ec)) root_ = canonical;
}

StaticLookup StaticFiles::lookup(std::string_view target) const {
  StaticLookup result;
  if (!available() || target.empty() || target.front() != '/') return result;
  std::string_view pathPart = target.substr(0, target.find_first_of("?#"));
  auto decoded = percentDecode(pathPart);
  if (!decoded) {
    result.status = 400;
    return result;
  }
  if (decoded->find('\0') != std::string::npos || decoded->find('\\') != std::string::npos) return result;

  fs::path relative;
  std::size_t start = 1;
  while (start <= decoded->size()) {
    std::size_t end = decoded->find('/', start);
    if (end == std::string::npos) end = decoded->size();
    std::string_view segment(decoded->data() + start, end - start);
    if (!segment.empty()) {
      if (segment.front() == '.') return result;  // "..", "." and hidden names
      relative /= fs::path(std::string(segment));
    }
    start = end + 1;
  }
  if (decoded->back() == '/') relative /= "index.html";

  std::error_code ec;
  fs::path real = fs::weakly_canonical(root_ / relative, ec);
  if (ec || !isInside(root_, real)) return result;
  if (!fs::is_regular_file(real, ec)) return result;
  result.status = 200;
  result.file = real;
  result.contentType = contentTypeFor(real);
  return result;
}

std::string StaticFiles::contentTypeFor(const fs::path& file) {
  static const std::array<std::pair<const char*, const char*>, 10> types = {{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  std::string ext = file.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& [suffix, type] : types)
    if (ext == suffix) return type;
  return "application/octet-stream";
}

fs::path defaultViewerDir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    fs::path installed = exe.parent_path() / ".." / "share" / "velquarin" / "viewer";
    if (fs::is_directory(installed, ec)) return fs::weakly_canonical(installed, ec);
  }
#ifdef VQ_SOURCE_VIEWER_DIR
  return fs::path(VQ_SOURCE_VIEWER_DIR);
#else
  return {};
#endif
}

}  // namespace vq::relay
