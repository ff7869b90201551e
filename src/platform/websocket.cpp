#include "platform/websocket.h"

#include <cctype>

namespace vq {

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

bool isSubDelim(char c) {
  switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')':
    case '*': case '+': case ',': case ';': case '=':
      return true;
    default:
      return false;
  }
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// Path and query: pchar, "/" and "?", with well-formed percent escapes.
bool validPathAndQuery(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) return false;
      i += 2;
      continue;
    }
    if (isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@' || c == '/' || c == '?') continue;
    return false;
  }
  return true;
}

bool validRegName(std::string_view host) {
  if (host.empty()) return false;
  for (char c : host) {
    if (!isUnreserved(c)) return false;
  }
  return true;
}

bool validIpv6Literal(std::string_view inner) {
  if (inner.size() < 2) return false;
  bool colon = false;
  for (char c : inner) {
    if (c == ':') colon = true;
    else if (!isHex(c) && c != '.') return false;
  }
  return colon;
}

}  // namespace

std::optional<WebSocketUrl> parseWebSocketUrl(std::string_view url) {
  WebSocketUrl out;
  std::size_t sep = url.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  std::string_view scheme = url.substr(0, sep);
  if (equalsIgnoreCase(scheme, "ws")) out.secure = false;
  else if (equalsIgnoreCase(scheme, "wss")) out.secure = true;
  else return std::nullopt;

  std::string_view rest = url.substr(sep + 3);
  std::size_t authEnd = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authEnd);
  std::string_view tail = authEnd == std::string_view::npos ? std::string_view{} : rest.substr(authEnd);
  if (tail.find('#') != std::string_view::npos) return std::nullopt;
  if (authority.find('@') != std::string_view::npos) return std::nullopt;

  std::string_view hostPart;
  std::string_view portPart;
  bool hasPort = false;
  if (!authority.empty() && authority.front() == '[') {
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view inner = authority.substr(1, close - 1);
    if (!validIpv6Literal(inner)) return std::nullopt;
    hostPart = inner;
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      hasPort = true;
      portPart = after.substr(1);
    }
  } else {
    std::size_t colon = authority.find(':');
    hostPart = authority.substr(0, colon);
    if (!validRegName(hostPart)) return std::nullopt;
    if (colon != std::string_view::npos) {
      hasPort = true;
      portPart = authority.substr(colon + 1);
    }
  }

  if (hasPort) {
    if (portPart.empty() || portPart.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (char c : portPart) {
      if (!isDigit(c)) return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 65535) return std::nullopt;
    out.port = static_cast<uint16_t>(value);
  } else {
    out.port = out.secure ? 443 : 80;
  }

  if (!validPathAndQuery(tail)) return std::nullopt;
  out.host = std::string(hostPart);
  if (tail.empty()) out.target = "/";
  else if (tail.front() == '?') out.target = "/" + std::string(tail);
  else out.target = std::string(tail);
  return out;
}

}  // namespace vq
