#include "app/composition_root.h"

#include <cstdio>

namespace vq {

int runHost(const std::vector<std::string>&) {
  std::fprintf(stderr, "velquarin-host: the session is not wired yet\n");
  return 1;
}

}  // namespace vq
