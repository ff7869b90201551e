#include "video/sdp_tools.h"

#include <map>
#include <string_view>
#include <vector>

#include "base/log.h"

namespace vq {
namespace {

using Lines = std::vector<std::string>;

Lines splitLines(const std::string& sdp) {
  Lines lines;
  std::size_t start = 0;
  while (true) {
    std::size_t lf = sdp.find('\n', start);
    if (lf == std::string::npos) {
      lines.push_back(sdp.substr(start));
      break;
    }
    std::size_t end = lf;
    if (end > start && sdp[end - 1] == '\r') --end;
    lines.push_back(sdp.substr(start, end - start));
    start = lf + 1;
  }
  return lines;
}

std::string joinLines(const Lines& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// Encoding names and codec names are SDP tokens (ASCII).
std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Splits at `sep`, dropping empty pieces.
std::vector<std::string> splitDropEmpty(std::string_view s, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= s.size()) {
    std::size_t at = s.find(sep, start);
    if (at == std::string_view::npos) at = s.size();
    if (at > start) out.emplace_back(s.substr(start, at - start));
    start = at + 1;
  }
  return out;
}

// At most two pieces split at spaces, empty pieces dropped: the first run
// without a space, then everything after the space that ends it (if anything).
std::vector<std::string> splitTwo(std::string_view s) {
  std::size_t begin = s.find_first_not_of(' ');
  if (begin == std::string_view::npos) return {};
  std::size_t end = s.find(' ', begin);
  if (end == std::string_view::npos) return {std::string(s.substr(begin))};
  std::vector<std::string> out{std::string(s.substr(begin, end - begin))};
  if (end + 1 < s.size()) out.emplace_back(s.substr(end + 1));
  return out;
}

std::string join(const std::vector<std::string>& pieces, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i) out += sep;
    out += pieces[i];
  }
  return out;
}

std::string trimSpaceTab(std::string_view s) {
  std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  std::size_t e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

// Payload type (as text) to lower-cased encoding name, from every rtpmap line.
using PayloadMap = std::map<std::string, std::string, std::less<>>;

PayloadMap payloadMap(const Lines& lines) {
  constexpr std::string_view kRtpmap = "a=rtpmap:";
  PayloadMap map;
  for (const auto& line : lines) {
    if (!startsWith(line, kRtpmap)) continue;
    auto pieces = splitTwo(std::string_view(line).substr(kRtpmap.size()));
    if (pieces.size() != 2) continue;
    auto nameParts = splitDropEmpty(pieces[1], '/');
    map[pieces[0]] = nameParts.empty() ? std::string() : asciiLower(nameParts[0]);
  }
  return map;
}

std::string_view encodingOf(const PayloadMap& map, std::string_view pt) {
  auto it = map.find(pt);
  return it == map.end() ? std::string_view() : std::string_view(it->second);
}

// Shared by preferH264 and preferCodec; `logPrefix` precedes the payload list.
std::string preferEncoding(const std::string& sdp, const std::string& target, std::string_view logPrefix) {
  Lines lines = splitLines(sdp);
  PayloadMap map = payloadMap(lines);
  for (auto& line : lines) {
    if (!startsWith(line, "m=video")) continue;
    auto pieces = splitDropEmpty(line, ' ');
    if (pieces.size() < 4) return sdp;
    std::vector<std::string> preferred, others;
    for (std::size_t i = 3; i < pieces.size(); ++i)
      (encodingOf(map, pieces[i]) == target ? preferred : others).push_back(pieces[i]);
    if (preferred.empty()) return sdp;
    std::vector<std::string> rebuilt(pieces.begin(), pieces.begin() + 3);
    rebuilt.insert(rebuilt.end(), preferred.begin(), preferred.end());
    rebuilt.insert(rebuilt.end(), others.begin(), others.end());
    line = join(rebuilt, " ");
    logLine(std::string(logPrefix) + join(preferred, ","));
    return joinLines(lines);
  }
  return sdp;
}

std::string setBitrateHints(const std::string& sdp, std::string_view target, int64_t minKbps, int64_t startKbps,
                            int64_t maxKbps) {
  constexpr std::string_view kFmtp = "a=fmtp:";
  Lines lines = splitLines(sdp);
  PayloadMap map = payloadMap(lines);
  for (auto& line : lines) {
    if (!startsWith(line, kFmtp)) continue;
    auto pieces = splitTwo(std::string_view(line).substr(kFmtp.size()));
    if (pieces.size() != 2 || encodingOf(map, pieces[0]) != target) continue;
    line = std::string(kFmtp) + pieces[0] + " " + SdpTools::rebuildFmtp(pieces[1], minKbps, startKbps, maxKbps);
  }
  return joinLines(lines);
}

}  // namespace

namespace SdpTools {

std::string preferH264(const std::string& sdp) { return preferEncoding(sdp, "h264", "[sdp] prefer H.264 payloads: "); }

std::string preferCodec(const std::string& sdp, const std::string& codecName) {
  std::string target = asciiLower(codecName);
  return preferEncoding(sdp, target, "[sdp] prefer codec=" + target + " payloads: ");
}

std::string rewriteH264Profile(const std::string& sdp, const std::string& profileHex) {
  const std::string profile = asciiLower(profileHex);
  const std::string param = "profile-level-id=" + profile;
  Lines lines = splitLines(sdp);
  for (auto& line : lines) {
    if (!startsWith(line, "a=fmtp:")) continue;
    if (!contains(line, "H264") && !contains(line, "profile-level-id") && !contains(line, "packetization-mode"))
      continue;
    if (!contains(line, "profile-level-id=")) {
      line += ";" + param;
      continue;
    }
    auto pieces = splitDropEmpty(line, ';');
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (!contains(pieces[i], "profile-level-id=")) continue;
      std::string prefix;
      if (i == 0) {
        std::size_t space = pieces[0].find(' ');
        if (space != std::string::npos) prefix = pieces[0].substr(0, space + 1);
      }
      pieces[i] = prefix + param;
    }
    line = join(pieces, ";");
  }
  return joinLines(lines);
}

std::string setH264BitrateHints(const std::string& sdp, int64_t minKbps, int64_t startKbps, int64_t maxKbps) {
  return setBitrateHints(sdp, "h264", minKbps, startKbps, maxKbps);
}

std::string setVP8BitrateHints(const std::string& sdp, int64_t minKbps, int64_t startKbps, int64_t maxKbps) {
  return setBitrateHints(sdp, "vp8", minKbps, startKbps, maxKbps);
}

std::string rebuildFmtp(const std::string& parameters, int64_t minKbps, int64_t startKbps, int64_t maxKbps) {
  std::vector<std::string> kept;
  for (const auto& piece : splitDropEmpty(parameters, ';')) {
    std::string trimmed = trimSpaceTab(piece);
    if (startsWith(asciiLower(trimmed), "x-google-")) continue;
    kept.push_back(std::move(trimmed));
  }
  kept.push_back("x-google-min-bitrate=" + std::to_string(minKbps));
  kept.push_back("x-google-start-bitrate=" + std::to_string(startKbps));
  kept.push_back("x-google-max-bitrate=" + std::to_string(maxKbps));
  return join(kept, ";");
}

}  // namespace SdpTools

BitrateHints deriveBitrateHints(const OfferSettings& s) {
  int64_t maxKbps = s.xGoogleMaxKbpsOverride.value_or(s.lastMaxBitrateKbps);
  if (maxKbps < 500) maxKbps = 500;
  const auto share = [maxKbps](double f) { return static_cast<int64_t>(static_cast<double>(maxKbps) * f); };
  return BitrateHints{s.xGoogleMinKbpsOverride.value_or(share(0.7)), s.xGoogleStartKbpsOverride.value_or(share(0.85)),
                      maxKbps};
}

std::string rewriteOffer(std::string sdp, const OfferSettings& s) {
  bool profileStep = true;
  if (s.preferredCodecName && !s.preferredCodecName->empty()) {
    sdp = SdpTools::preferCodec(sdp, *s.preferredCodecName);
    profileStep = *s.preferredCodecName == "h264";
  } else {
    sdp = SdpTools::preferH264(sdp);
  }
  if (profileStep && s.h264Profile && !s.h264Profile->empty()) sdp = SdpTools::rewriteH264Profile(sdp, *s.h264Profile);
  const BitrateHints hints = deriveBitrateHints(s);
  sdp = SdpTools::setH264BitrateHints(sdp, hints.minKbps, hints.startKbps, hints.maxKbps);
  return SdpTools::setVP8BitrateHints(sdp, hints.minKbps, hints.startKbps, hints.maxKbps);
}

}  // namespace vq
