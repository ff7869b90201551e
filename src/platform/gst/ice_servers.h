#pragma once

// Conversion of the session's ICE servers into what webrtcbin takes: one
// "stun://host:port" value and any number of "turn(s)://user:pass@host:port"
// URIs. webrtcbin has a single STUN server, so only the first STUN URL is
// used. User names and credentials are percent-encoded; they never appear in
// the notes (which become log lines).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/webrtc.h"

namespace vq::gst {

struct IceUrl {
  std::string scheme;     // "stun", "turn" or "turns", lower case
  std::string host;       // IPv6 literals keep their brackets: "[::1]"
  int port = 0;           // the scheme's default when the URL gives none
  std::string transport;  // "udp", "tcp" or "" (TURN only)
};

// Parses "stun:host[:port]", "turn:host[:port][?transport=udp|tcp]" and
// "turns:..." (also with "//" after the scheme). Nullopt for anything else.
std::optional<IceUrl> parseIceUrl(std::string_view url);

// Percent-encodes every byte except the unreserved ones (A-Z a-z 0-9 - . _ ~).
std::string percentEncode(std::string_view text);

struct WebrtcbinIceServers {
  std::optional<std::string> stunServer;
  std::vector<std::string> turnServers;
  std::vector<std::string> notes;  // what was skipped and why; no credentials
};

WebrtcbinIceServers toWebrtcbinIceServers(const std::vector<webrtc::IceServer>& servers);

}  // namespace vq::gst
