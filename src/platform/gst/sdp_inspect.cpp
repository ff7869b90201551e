#include "platform/gst/sdp_inspect.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace vq::gst {
namespace {

// Splits at LF, dropping a CR that precedes it.
std::vector<std::string_view> splitLines(std::string_view sdp) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= sdp.size()) {
    std::size_t end = sdp.find('\n', start);
    std::string_view line = sdp.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

std::vector<std::string_view> splitSpaces(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::size_t j = i;
    while (j < text.size() && text[j] != ' ' && text[j] != '\t') ++j;
    if (j > i) out.push_back(text.substr(i, j - i));
    i = j;
  }
  return out;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// "a=fingerprint:sha-256 ab:cd" -> "sha-256 AB:CD"
std::optional<std::string> normaliseFingerprint(std::string_view value) {
  auto parts = splitSpaces(value);
  if (parts.size() != 2) return std::nullopt;
  return lower(parts[0]) + " " + upper(parts[1]);
}

std::optional<int> parseInt(std::string_view s) {
  if (s.empty() || s.size() > 9) return std::nullopt;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

}  // namespace

SdpSummary summarizeSdp(std::string_view sdp) {
  SdpSummary summary;
  SdpMediaSection* current = nullptr;
  for (std::string_view line : splitLines(sdp)) {
    if (startsWith(line, "o=")) {
      auto parts = splitSpaces(line.substr(2));
      if (parts.size() >= 2 && summary.sessionId.empty()) summary.sessionId = std::string(parts[1]);
    } else if (startsWith(line, "m=")) {
      auto parts = splitSpaces(line.substr(2));
      SdpMediaSection section;
      if (!parts.empty()) section.media = std::string(parts[0]);
      if (parts.size() >= 2) {
        auto port = parts[1].substr(0, parts[1].find('/'));
        section.port = parseInt(port).value_or(-1);
      }
      for (std::size_t i = 3; i < parts.size(); ++i) section.formats.emplace_back(parts[i]);
      summary.media.push_back(std::move(section));
      current = &summary.media.back();
    } else if (startsWith(line, "a=ice-ufrag:")) {
      std::string ufrag(line.substr(12));
      if (current) {
        current->iceUfrag = ufrag;
      } else {
        summary.sessionIceUfrag = ufrag;
      }
    } else if (startsWith(line, "a=fingerprint:")) {
      auto fp = normaliseFingerprint(line.substr(14));
      if (!fp) continue;
      if (current) {
        current->fingerprints.push_back(*fp);
      } else {
        summary.sessionFingerprints.push_back(*fp);
      }
    } else if (current && startsWith(line, "a=mid:")) {
      current->mid = std::string(line.substr(6));
    } else if (current && startsWith(line, "a=rtpmap:")) {
      auto parts = splitSpaces(line.substr(9));
      if (parts.size() < 2) continue;
      auto name = parts[1].substr(0, parts[1].find('/'));
      current->encodingByPayload[std::string(parts[0])] = lower(name);
    }
  }
  return summary;
}

std::optional<PeerIdentity> peerIdentity(const SdpSummary& sdp) {
  PeerIdentity id;
  for (const auto& m : sdp.media) {
    if (!m.iceUfrag.empty()) {
      id.iceUfrag = m.iceUfrag;
      break;
    }
  }
  if (id.iceUfrag.empty()) id.iceUfrag = sdp.sessionIceUfrag;
  std::set<std::string> fps(sdp.sessionFingerprints.begin(), sdp.sessionFingerprints.end());
  for (const auto& m : sdp.media) fps.insert(m.fingerprints.begin(), m.fingerprints.end());
  id.fingerprints.assign(fps.begin(), fps.end());
  if (id.iceUfrag.empty() && id.fingerprints.empty()) return std::nullopt;
  return id;
}

bool peerChanged(const PeerIdentity& established, const PeerIdentity& incoming) {
  if (!established.iceUfrag.empty() && !incoming.iceUfrag.empty() && established.iceUfrag != incoming.iceUfrag) {
    return true;
  }
  if (!established.fingerprints.empty() && !incoming.fingerprints.empty() &&
      established.fingerprints != incoming.fingerprints) {
    return true;
  }
  return false;
}

const AvailableCodec* selectedCodec(const SdpMediaSection& answerSection, const std::vector<AvailableCodec>& offered) {
  if (answerSection.port == 0) return nullptr;
  for (const auto& format : answerSection.formats) {
    auto pt = parseInt(format);
    if (!pt) continue;
    const AvailableCodec* codec = codecForPayloadType(offered, *pt);
    if (!codec) continue;
    auto mapped = answerSection.encodingByPayload.find(format);
    if (mapped != answerSection.encodingByPayload.end() && mapped->second != codec->codec->name) continue;
    return codec;
  }
  return nullptr;
}

std::optional<int> sectionIndexForMid(const SdpSummary& sdp, std::string_view mid) {
  for (std::size_t i = 0; i < sdp.media.size(); ++i) {
    if (sdp.media[i].mid == mid) return static_cast<int>(i);
  }
  return std::nullopt;
}

std::string restoreSectionCodecs(std::string_view sdp, int sectionIndex, const std::vector<AvailableCodec>& codecs) {
  const std::string_view eol = sdp.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  auto lines = splitLines(sdp);
  // The section's m= line, its end, and the line after its last codec line.
  int section = -1;
  std::size_t mLine = 0, sectionEnd = lines.size();
  std::optional<std::size_t> afterCodecLines;
  bool found = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (startsWith(lines[i], "m=")) {
      ++section;
      if (found) {
        sectionEnd = i;
        break;
      }
      if (section == sectionIndex) {
        mLine = i;
        found = true;
      }
    } else if (found && (startsWith(lines[i], "a=rtpmap:") || startsWith(lines[i], "a=rtcp-fb:") ||
                         startsWith(lines[i], "a=fmtp:"))) {
      afterCodecLines = i + 1;
    }
  }
  if (!found) return std::string(sdp);
  // The empty piece after a final line break is not part of the section.
  if (sectionEnd == lines.size() && sectionEnd > mLine + 1 && lines.back().empty()) --sectionEnd;
  std::size_t insertAt = sectionEnd;
  if (afterCodecLines) {
    insertAt = *afterCodecLines;
  } else {
    for (std::size_t i = mLine + 1; i < sectionEnd; ++i) {
      if (startsWith(lines[i], "a=mid:")) {
        insertAt = i;
        break;
      }
    }
  }

  auto mParts = splitSpaces(lines[mLine]);
  std::set<std::string_view> listed;
  for (std::size_t i = 3; i < mParts.size(); ++i) listed.insert(mParts[i]);
  std::string mText(lines[mLine]);
  std::vector<std::string> added;
  for (const auto& c : codecs) {
    std::string pt = std::to_string(c.codec->payloadType);
    if (listed.count(pt)) continue;
    mText += " " + pt;
    added.push_back("a=rtpmap:" + pt + " " + std::string(c.codec->encodingName) + "/90000");
    added.push_back("a=rtcp-fb:" + pt + " nack pli");
    added.push_back("a=rtcp-fb:" + pt + " ccm fir");
    added.push_back("a=rtcp-fb:" + pt + " transport-cc");
    if (!c.codec->fmtp.empty()) added.push_back("a=fmtp:" + pt + " " + std::string(c.codec->fmtp));
  }
  if (added.empty()) return std::string(sdp);

  std::vector<std::string> out;
  out.reserve(lines.size() + added.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i == insertAt) out.insert(out.end(), added.begin(), added.end());
    out.emplace_back(i == mLine ? std::string_view(mText) : lines[i]);
  }
  if (insertAt >= lines.size()) out.insert(out.end(), added.begin(), added.end());
  std::string text;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i) text += eol;
    text += out[i];
  }
  return text;
}

std::string withSessionId(std::string_view sdp, std::string_view sessionId) {
  std::size_t pos = 0;
  while (pos < sdp.size()) {
    std::size_t end = sdp.find('\n', pos);
    std::string_view line = sdp.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (startsWith(line, "o=")) {
      // o=<username> <sess-id> <sess-version> ...
      std::size_t userEnd = line.find(' ', 2);
      if (userEnd == std::string_view::npos) return std::string(sdp);
      std::size_t idEnd = line.find(' ', userEnd + 1);
      if (idEnd == std::string_view::npos) return std::string(sdp);
      std::string out(sdp.substr(0, pos + userEnd + 1));
      out += sessionId;
      out += sdp.substr(pos + idEnd);
      return out;
    }
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return std::string(sdp);
}

namespace {

// The text cut into lines, each keeping its own line break.
std::vector<std::string_view> linesWithBreaks(std::string_view sdp) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < sdp.size()) {
    std::size_t end = sdp.find('\n', pos);
    std::size_t next = end == std::string_view::npos ? sdp.size() : end + 1;
    lines.push_back(sdp.substr(pos, next - pos));
    pos = next;
  }
  return lines;
}

std::string_view withoutBreak(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

}  // namespace

std::string withCandidates(std::string_view sdp, const std::vector<GatheredCandidate>& candidates) {
  if (candidates.empty()) return std::string(sdp);
  const auto lines = linesWithBreaks(sdp);
  const std::string_view eol = sdp.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  std::set<std::string, std::less<>> present;
  for (auto line : lines) {
    auto l = withoutBreak(line);
    if (startsWith(l, "a=candidate:")) present.emplace(l.substr(2));
  }
  std::string out;
  out.reserve(sdp.size() + candidates.size() * 120);
  int section = -1;
  auto flush = [&](int index) {
    if (index < 0) return;
    for (const auto& c : candidates) {
      if (static_cast<int>(c.mline) != index || present.count(c.candidate)) continue;
      if (!out.empty() && out.back() != '\n') out += eol;
      out += "a=";
      out += c.candidate;
      out += eol;
    }
  };
  for (auto line : lines) {
    if (startsWith(line, "m=")) {
      flush(section);
      ++section;
    }
    out += line;
  }
  flush(section);
  return out;
}

std::string withoutCandidates(std::string_view sdp) {
  std::string out;
  out.reserve(sdp.size());
  for (auto line : linesWithBreaks(sdp)) {
    auto l = withoutBreak(line);
    if (startsWith(l, "a=candidate:") || l == "a=end-of-candidates") continue;
    out += line;
  }
  return out;
}

}  // namespace vq::gst
