#include "platform/gst/ice_servers.h"

#include <cctype>

namespace vq::gst {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool validHostChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_'; }

std::optional<int> parsePort(std::string_view s) {
  if (s.empty() || s.size() > 5) return std::nullopt;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (v < 1 || v > 65535) return std::nullopt;
  return v;
}

}  // namespace

std::optional<IceUrl> parseIceUrl(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  IceUrl out;
  out.scheme = lower(url.substr(0, colon));
  if (out.scheme != "stun" && out.scheme != "turn" && out.scheme != "turns") return std::nullopt;
  std::string_view rest = url.substr(colon + 1);
  if (rest.substr(0, 2) == "//") rest.remove_prefix(2);

  std::string_view query;
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    query = rest.substr(q + 1);
    rest = rest.substr(0, q);
  }

  std::string_view portText;
  if (!rest.empty() && rest.front() == '[') {
    auto close = rest.find(']');
    if (close == std::string_view::npos || close == 1) return std::nullopt;
    std::string_view literal = rest.substr(1, close - 1);
    for (char c : literal) {
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return std::nullopt;
    }
    out.host = std::string(rest.substr(0, close + 1));
    std::string_view after = rest.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      portText = after.substr(1);
      if (portText.empty()) return std::nullopt;
    }
  } else {
    auto portColon = rest.find(':');
    std::string_view host = rest.substr(0, portColon);
    if (host.empty()) return std::nullopt;
    for (char c : host) {
      if (!validHostChar(c)) return std::nullopt;  // also rejects user@host forms
    }
    out.host = std::string(host);
    if (portColon != std::string_view::npos) {
      portText = rest.substr(portColon + 1);
      if (portText.empty()) return std::nullopt;
    }
  }
  if (!portText.empty()) {
    auto port = parsePort(portText);
    if (!port) return std::nullopt;
    out.port = *port;
  } else {
    out.port = out.scheme == "turns" ? 5349 : 3478;
  }

  if (!query.empty()) {
    if (out.scheme == "stun") return std::nullopt;
    std::string q = lower(query);
    if (q == "transport=udp") {
      out.transport = "udp";
    } else if (q == "transport=tcp") {
      out.transport = "tcp";
    } else {
      return std::nullopt;
    }
  }
  return out;
}

std::string percentEncode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

WebrtcbinIceServers toWebrtcbinIceServers(const std::vector<webrtc::IceServer>& servers) {
  WebrtcbinIceServers out;
  for (const auto& server : servers) {
    for (const auto& text : server.urls) {
      auto url = parseIceUrl(text);
      if (!url) {
        // The text is not repeated: a malformed URL may hold a credential.
        out.notes.push_back("[webrtc] ICE server URL not understood, skipped");
        continue;
      }
      std::string hostPort = url->host + ":" + std::to_string(url->port);
      if (url->scheme == "stun") {
        if (out.stunServer) {
          out.notes.push_back("[webrtc] only one STUN server can be used; skipped stun:" + hostPort);
        } else {
          out.stunServer = "stun://" + hostPort;
        }
        continue;
      }
      if (!server.username || !server.credential) {
        out.notes.push_back("[webrtc] " + url->scheme + ":" + hostPort +
                            " skipped: a TURN server needs a username and a credential");
        continue;
      }
      std::string uri = url->scheme + "://" + percentEncode(*server.username) + ":" +
                        percentEncode(*server.credential) + "@" + hostPort;
      if (!url->transport.empty()) uri += "?transport=" + url->transport;
      out.turnServers.push_back(std::move(uri));
    }
  }
  return out;
}

}  // namespace vq::gst
