#pragma once

// What the WebRTC adapter reads from and writes into SDP text, as pure
// functions: the media sections with their formats, mids and ICE/DTLS
// identity; the codec an answer selected; whether an answer comes from a
// different remote peer than the one the session was established with; and
// the two edits the adapter makes to offers (restoring the full codec list of
// a section, and setting the o= session id).

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gst/codec_table.h"

namespace vq::gst {

struct SdpMediaSection {
  std::string media;                 // "video", "application", ...
  int port = -1;                     // 0 for a rejected section; -1 when unreadable
  std::vector<std::string> formats;  // in the order of the m= line
  std::string mid;
  std::map<std::string, std::string> encodingByPayload;  // pt -> lower-case encoding name
  std::string iceUfrag;
  std::vector<std::string> fingerprints;  // normalised: "sha-256 AB:CD:..."
};

struct SdpSummary {
  std::string sessionId;  // the second field of o=, "" when absent
  std::string sessionIceUfrag;
  std::vector<std::string> sessionFingerprints;
  std::vector<SdpMediaSection> media;
};

// Reads the parts above. Tolerates CR LF and LF line breaks and ignores what
// it does not understand.
SdpSummary summarizeSdp(std::string_view sdp);

// The ICE user fragment and DTLS fingerprints a description presents.
struct PeerIdentity {
  std::string iceUfrag;
  std::vector<std::string> fingerprints;  // sorted, normalised
};

// The identity of a description: the first ICE user fragment found (media
// level first, then session level) and every fingerprint. Nullopt when the
// description carries neither.
std::optional<PeerIdentity> peerIdentity(const SdpSummary& sdp);

// True when `incoming` cannot come from the peer of `established`: its ICE user
// fragment or its set of fingerprints differs. A part missing on either side
// is not evidence of a change.
bool peerChanged(const PeerIdentity& established, const PeerIdentity& incoming);

// The codec an answer's section selected: the first payload type of its m=
// line that is one of `offered` (matched by payload type, and by encoding name
// when the answer maps it). Nullopt for a rejected section or when none
// matches.
const AvailableCodec* selectedCodec(const SdpMediaSection& answerSection, const std::vector<AvailableCodec>& offered);

// The index of the section whose mid is `mid`, or nullopt.
std::optional<int> sectionIndexForMid(const SdpSummary& sdp, std::string_view mid);

// Adds to the media section at `sectionIndex` every codec of `codecs` whose
// payload type it does not list (format, a=rtpmap, the usual a=rtcp-fb lines
// and a=fmtp), after its existing codec lines. Other text is kept as it is.
std::string restoreSectionCodecs(std::string_view sdp, int sectionIndex, const std::vector<AvailableCodec>& codecs);

// Replaces the session id of the o= line. Text without an o= line is
// returned unchanged.
std::string withSessionId(std::string_view sdp, std::string_view sessionId);

// A local candidate as webrtcbin gathered it: its media section and its
// "candidate:..." text.
struct GatheredCandidate {
  unsigned mline = 0;
  std::string candidate;
};

// Adds "a=<candidate>" lines at the end of the media sections they belong to,
// so that an offer made after gathering carries the candidates itself (a viewer
// that arrives late, after the trickled candidates went out, still learns them).
// Candidates already in the text, or of sections the text lacks, are skipped.
std::string withCandidates(std::string_view sdp, const std::vector<GatheredCandidate>& candidates);

// The text without "a=candidate:" and "a=end-of-candidates" lines.
std::string withoutCandidates(std::string_view sdp);

}  // namespace vq::gst
