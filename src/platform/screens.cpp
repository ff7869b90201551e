#include "platform/screens.h"

#include <cmath>
#include <cstdio>

namespace vq {

namespace {
std::string num(double v) {
  if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15) {
    return std::to_string(static_cast<long long>(v));
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}
}  // namespace

std::string rectText(const Rect& r) {
  return "{{" + num(r.x) + ", " + num(r.y) + "}, {" + num(r.width) + ", " + num(r.height) + "}}";
}

}  // namespace vq
