#include "platform/linux/small_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vq::linux_platform {

namespace {

SmallFile failure(SmallFile::Status status, std::string error = {}) {
  SmallFile f;
  f.status = status;
  f.error = std::move(error);
  return f;
}

}  // namespace

SmallFile readSmallFile(const std::string& path, std::size_t maxBytes) {
  // O_NONBLOCK keeps a FIFO planted at the path from blocking the open; it
  // changes nothing for regular files.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) return failure(SmallFile::Status::missing);
    return failure(SmallFile::Status::unreadable, std::error_code(err, std::generic_category()).message());
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return failure(SmallFile::Status::unreadable, "not a regular file");
  }
  // Files under /sys report a size of 4096 whatever they hold, so the limit is
  // applied to what is actually read.
  SmallFile result;
  result.status = SmallFile::Status::ok;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return failure(SmallFile::Status::unreadable, std::error_code(err, std::generic_category()).message());
    }
    if (n == 0) break;
    if (result.content.size() + static_cast<std::size_t>(n) > maxBytes) {
      ::close(fd);
      return failure(SmallFile::Status::tooLarge, "larger than " + std::to_string(maxBytes) + " bytes");
    }
    result.content.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return result;
}

}  // namespace vq::linux_platform
