#include "platform/gst/sdp_inspect.h"

#include <gtest/gtest.h>

namespace vq::gst {
namespace {

// The codecs as a machine with every encoder would offer them.
std::vector<AvailableCodec> allCodecs() {
  return availableCodecs([](std::string_view) { return true; });
}

std::string crlf(std::string text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// What a browser answers to a re-ordered offer: VP8 first, with its rtx.
const char* kAnswer =
    "v=0\n"
    "o=- 4611731400430051336 2 IN IP4 127.0.0.1\n"
    "s=-\n"
    "t=0 0\n"
    "a=group:BUNDLE video0 application1\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 97 96 102 98\n"
    "a=ice-ufrag:AbCd\n"
    "a=ice-pwd:0123456789012345678901\n"
    "a=fingerprint:sha-256 ab:cd:EF:01\n"
    "a=mid:video0\n"
    "a=recvonly\n"
    "a=rtpmap:97 rtx/90000\n"
    "a=fmtp:97 apt=96\n"
    "a=rtpmap:96 VP8/90000\n"
    "a=rtpmap:102 H264/90000\n"
    "a=fmtp:102 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f\n"
    "a=rtpmap:98 VP9/90000\n"
    "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\n"
    "a=ice-ufrag:AbCd\n"
    "a=fingerprint:sha-256 AB:CD:EF:01\n"
    "a=mid:application1\n"
    "a=sctp-port:5000\n";

TEST(SdpSummaryTest, ReadsSessionAndSections) {
  for (const std::string& text : {std::string(kAnswer), crlf(kAnswer)}) {
    auto s = summarizeSdp(text);
    EXPECT_EQ(s.sessionId, "4611731400430051336");
    ASSERT_EQ(s.media.size(), 2u);
    const auto& v = s.media[0];
    EXPECT_EQ(v.media, "video");
    EXPECT_EQ(v.port, 9);
    EXPECT_EQ(v.formats, (std::vector<std::string>{"97", "96", "102", "98"}));
    EXPECT_EQ(v.mid, "video0");
    EXPECT_EQ(v.encodingByPayload.at("97"), "rtx");
    EXPECT_EQ(v.encodingByPayload.at("102"), "h264");
    EXPECT_EQ(v.iceUfrag, "AbCd");
    EXPECT_EQ(v.fingerprints, (std::vector<std::string>{"sha-256 AB:CD:EF:01"}));
    EXPECT_EQ(s.media[1].mid, "application1");
    EXPECT_EQ(sectionIndexForMid(s, "application1"), 1);
    EXPECT_EQ(sectionIndexForMid(s, "audio0"), std::nullopt);
  }
}

TEST(SelectedCodecTest, FirstOfferedPayloadTypeOfTheSection) {
  const auto codecs = allCodecs();
  struct Case {
    const char* mLine;
    const char* rtpmaps;   // extra lines
    const char* expected;  // codec name, or "" for none
  };
  const Case cases[] = {
      // rtx is skipped; VP8 is the first codec the host offered.
      {"m=video 9 UDP/TLS/RTP/SAVPF 97 96 102", "a=rtpmap:97 rtx/90000\na=rtpmap:96 VP8/90000\n", "vp8"},
      {"m=video 9 UDP/TLS/RTP/SAVPF 102 96", "a=rtpmap:102 H264/90000\n", "h264"},
      // Without rtpmap lines the host's own payload types decide.
      {"m=video 9 UDP/TLS/RTP/SAVPF 98 102", "", "vp9"},
      // A payload type the host did not offer, and one whose name contradicts
      // the host's mapping, are passed over.
      {"m=video 9 UDP/TLS/RTP/SAVPF 45 102", "a=rtpmap:45 AV1/90000\n", "h264"},
      {"m=video 9 UDP/TLS/RTP/SAVPF 96 98", "a=rtpmap:96 H264/90000\n", "vp9"},
      // A rejected section selects nothing, and so does a list of strangers.
      {"m=video 0 UDP/TLS/RTP/SAVPF 96", "", ""},
      {"m=video 9 UDP/TLS/RTP/SAVPF 100 101", "", ""},
      {"m=video 9 UDP/TLS/RTP/SAVPF", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mLine);
    auto s = summarizeSdp(std::string("v=0\n") + c.mLine + "\n" + c.rtpmaps);
    ASSERT_EQ(s.media.size(), 1u);
    const AvailableCodec* codec = selectedCodec(s.media[0], codecs);
    EXPECT_EQ(codec ? std::string(codec->codec->name) : "", c.expected);
  }
}

TEST(SelectedCodecTest, OnlyCodecsPresentOnTheMachineCount) {
  auto onlyVp8 = availableCodecs([](std::string_view e) { return e == "vp8enc" || e == "rtpvp8pay"; });
  auto s = summarizeSdp("m=video 9 UDP/TLS/RTP/SAVPF 102 96\na=rtpmap:102 H264/90000\na=rtpmap:96 VP8/90000\n");
  const AvailableCodec* codec = selectedCodec(s.media[0], onlyVp8);
  ASSERT_TRUE(codec);
  EXPECT_EQ(codec->codec->name, "vp8");
}

std::string withIdentity(const char* ufrag, const char* fingerprint) {
  std::string s = "v=0\nm=video 9 UDP/TLS/RTP/SAVPF 96\n";
  if (*ufrag) s += std::string("a=ice-ufrag:") + ufrag + "\n";
  if (*fingerprint) s += std::string("a=fingerprint:sha-256 ") + fingerprint + "\n";
  return s;
}

TEST(PeerIdentityTest, AnswersFromAnotherPeerAreRecognised) {
  struct Case {
    const char* ufrag;
    const char* fingerprint;
    bool changed;
  };
  // Established: ufrag "u1", fingerprint AA:BB.
  const Case cases[] = {
      {"u1", "AA:BB", false}, {"u1", "aa:bb", false},  // hex case is not a change
      {"u2", "AA:BB", true},                           // the same certificate in a new browser peer
      {"u1", "CC:DD", true},  {"u2", "CC:DD", true},  {"", "CC:DD", true},
      {"u2", "", true},       {"", "AA:BB", false},  // missing parts are no evidence
  };
  auto established = peerIdentity(summarizeSdp(withIdentity("u1", "AA:BB")));
  ASSERT_TRUE(established);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.ufrag) + " " + c.fingerprint);
    auto incoming = peerIdentity(summarizeSdp(withIdentity(c.ufrag, c.fingerprint)));
    ASSERT_TRUE(incoming);
    EXPECT_EQ(peerChanged(*established, *incoming), c.changed);
  }
  EXPECT_FALSE(peerIdentity(summarizeSdp(withIdentity("", ""))));
}

TEST(PeerIdentityTest, SessionLevelAttributesCount) {
  auto media = peerIdentity(summarizeSdp(kAnswer));
  auto session = peerIdentity(
      summarizeSdp("v=0\na=ice-ufrag:AbCd\na=fingerprint:sha-256 AB:CD:EF:01\nm=video 9 UDP/TLS/RTP/SAVPF 96\n"));
  ASSERT_TRUE(media && session);
  EXPECT_FALSE(peerChanged(*media, *session));
  EXPECT_EQ(media->fingerprints.size(), 1u);
}

// webrtcbin's re-offer while a VP8 encoder is linked.
const char* kNarrowOffer =
    "v=0\r\n"
    "o=- 7568593952736984166 1 IN IP4 0.0.0.0\r\n"
    "s=-\r\n"
    "t=0 0\r\n"
    "a=group:BUNDLE video0 application1\r\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 96\r\n"
    "a=sendonly\r\n"
    "a=rtpmap:96 VP8/90000\r\n"
    "a=rtcp-fb:96 nack pli\r\n"
    "a=framerate:30\r\n"
    "a=ssrc:3376005075 cname:user@host\r\n"
    "a=mid:video0\r\n"
    "m=application 0 UDP/DTLS/SCTP webrtc-datachannel\r\n"
    "a=mid:application1\r\n";

TEST(RestoreSectionCodecsTest, ListsEveryCodecAgainAfterTheExistingOnes) {
  std::string out = restoreSectionCodecs(kNarrowOffer, 0, allCodecs());
  auto s = summarizeSdp(out);
  ASSERT_EQ(s.media.size(), 2u);
  EXPECT_EQ(s.media[0].formats, (std::vector<std::string>{"96", "102", "98"}));
  EXPECT_EQ(s.media[0].encodingByPayload.at("102"), "h264");
  EXPECT_EQ(s.media[0].encodingByPayload.at("98"), "vp9");
  EXPECT_EQ(s.media[1].formats, (std::vector<std::string>{"webrtc-datachannel"}));
  // The new lines follow the section's last codec line; the rest is intact.
  EXPECT_NE(out.find("a=rtcp-fb:96 nack pli\r\na=rtpmap:102 H264/90000\r\na=rtcp-fb:102 nack pli\r\n"
                     "a=rtcp-fb:102 ccm fir\r\na=rtcp-fb:102 transport-cc\r\n"
                     "a=fmtp:102 packetization-mode=1;profile-level-id=42e01f\r\na=rtpmap:98 VP9/90000\r\n"),
            std::string::npos);
  EXPECT_NE(out.find("a=framerate:30\r\na=ssrc:3376005075 cname:user@host\r\na=mid:video0\r\n"), std::string::npos);
  EXPECT_EQ(out.find("\n\n"), std::string::npos);
  // Once complete, the text stays as it is.
  EXPECT_EQ(restoreSectionCodecs(out, 0, allCodecs()), out);
}

TEST(RestoreSectionCodecsTest, SectionWithoutCodecLinesAndMissingSections) {
  const std::string sdp = "v=0\nm=video 9 UDP/TLS/RTP/SAVPF\na=mid:video0\n";
  auto vp8 = availableCodecs([](std::string_view e) { return e == "vp8enc" || e == "rtpvp8pay"; });
  EXPECT_EQ(restoreSectionCodecs(sdp, 0, vp8),
            "v=0\nm=video 9 UDP/TLS/RTP/SAVPF 96\na=rtpmap:96 VP8/90000\na=rtcp-fb:96 nack pli\n"
            "a=rtcp-fb:96 ccm fir\na=rtcp-fb:96 transport-cc\na=mid:video0\n");
  EXPECT_EQ(restoreSectionCodecs(sdp, 3, vp8), sdp);
}

TEST(SessionIdTest, ReplacesOnlyTheIdOfTheOriginLine) {
  EXPECT_EQ(withSessionId("v=0\r\no=- 123 4 IN IP4 0.0.0.0\r\ns=-\r\n", "987"),
            "v=0\r\no=- 987 4 IN IP4 0.0.0.0\r\ns=-\r\n");
  EXPECT_EQ(withSessionId("v=0\ns=-\n", "987"), "v=0\ns=-\n");
  EXPECT_EQ(withSessionId("o=broken\n", "987"), "o=broken\n");
}

}  // namespace
}  // namespace vq::gst

namespace vq::gst {
namespace {

TEST(OfferCandidatesTest, GatheredCandidatesGoToTheirSectionsOnceAndComeOutAgain) {
  const std::string offer =
      "v=0\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:video0\r\n"
      "m=application 0 UDP/DTLS/SCTP webrtc-datachannel\r\na=mid:application1\r\n";
  std::vector<GatheredCandidate> gathered = {
      {0, "candidate:1 1 UDP 2015363327 127.0.0.1 53563 typ host"},
      {0, "candidate:2 1 TCP 1015021823 127.0.0.1 9 typ host tcptype active"},
      {7, "candidate:3 1 UDP 1 10.0.0.1 1 typ host"},  // no such section
  };
  std::string with = withCandidates(offer, gathered);
  EXPECT_EQ(with,
            "v=0\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:video0\r\n"
            "a=candidate:1 1 UDP 2015363327 127.0.0.1 53563 typ host\r\n"
            "a=candidate:2 1 TCP 1015021823 127.0.0.1 9 typ host tcptype active\r\n"
            "m=application 0 UDP/DTLS/SCTP webrtc-datachannel\r\na=mid:application1\r\n");
  EXPECT_EQ(withCandidates(with, gathered), with);  // never twice
  EXPECT_EQ(withoutCandidates(with + "a=end-of-candidates\r\n"), offer);
  EXPECT_EQ(withCandidates(offer, {}), offer);
}

}  // namespace
}  // namespace vq::gst
