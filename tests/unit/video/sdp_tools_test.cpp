#include "video/sdp_tools.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/log.h"

namespace vq {
namespace {

// Collects log lines for the lifetime of the object.
struct LogCapture {
  std::vector<std::string> lines;
  LogCapture() {
    setLogSink([this](std::string_view l) { lines.emplace_back(l); });
  }
  ~LogCapture() { setLogSink({}); }
};

// The video section of the examples: VP8, H264 and their rtx formats.
const std::string kSdp =
    "v=0\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111\n"
    "a=rtpmap:111 opus/48000/2\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 96 97 102 103 104 105\n"
    "a=rtpmap:96 VP8/90000\n"
    "a=rtpmap:97 rtx/90000\n"
    "a=fmtp:97 apt=96\n"
    "a=rtpmap:102 H264/90000\n"
    "a=fmtp:102 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42001f\n"
    "a=rtpmap:103 rtx/90000\n"
    "a=fmtp:103 apt=102\n"
    "a=rtpmap:104 H264/90000\n"
    "a=fmtp:104 packetization-mode=0\n"
    "a=rtpmap:105 rtx/90000\n"
    "a=fmtp:105 apt=104\n";

template <typename F>
OfferSettings make(F f) {
  OfferSettings o;
  f(o);
  return o;
}

std::string replaceLine(std::string sdp, const std::string& from, const std::string& to) {
  auto at = sdp.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return sdp.replace(at, from.size(), to);
}

TEST(SdpToolsPrefer, Table) {
  struct Case {
    const char* name;
    std::string sdp;
    std::string codec;  // empty: preferH264
    std::string expected;
    std::vector<std::string> log;
  };
  const std::string noVideo = "v=0\r\nm=audio 9 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";
  const std::vector<Case> cases = {
      {"h264 first, rtx untouched in place",
       kSdp,
       "",
       replaceLine(kSdp, "96 97 102 103 104 105", "102 104 96 97 103 105"),
       {"[sdp] prefer H.264 payloads: 102,104"}},
      {"codec name any case, logged lower-case",
       replaceLine(replaceLine(kSdp, "a=rtpmap:102 H264", "a=rtpmap:102 vp8"), "a=rtpmap:104 H264", "a=rtpmap:104 Vp8"),
       "VP8",
       replaceLine(replaceLine(replaceLine(kSdp, "a=rtpmap:102 H264", "a=rtpmap:102 vp8"), "a=rtpmap:104 H264",
                               "a=rtpmap:104 Vp8"),
                   "96 97 102 103 104 105", "96 102 104 97 103 105"),
       {"[sdp] prefer codec=vp8 payloads: 96,102,104"}},
      {"no m=video: unchanged, CR LF kept", noVideo, "", noVideo, {}},
      {"no matching codec: unchanged", kSdp, "av1", kSdp, {}},
      {"m=video without formats",
       "m=video 9 RTP/AVP\na=rtpmap:102 H264/90000\n",
       "",
       "m=video 9 RTP/AVP\na=rtpmap:102 H264/90000\n",
       {}},
      {"format without rtpmap keeps its place, runs of spaces collapse, CR LF becomes LF",
       "m=video  9 RTP/AVP 98   96 102\r\na=rtpmap:96 VP8/90000\r\na=rtpmap:102 H264/90000\r\n",
       "",
       "m=video 9 RTP/AVP 102 98 96\na=rtpmap:96 VP8/90000\na=rtpmap:102 H264/90000\n",
       {"[sdp] prefer H.264 payloads: 102"}},
      {"capital prefix not recognised",
       "m=video 9 RTP/AVP 96 102\nA=RTPMAP:102 H264/90000\n",
       "",
       "m=video 9 RTP/AVP 96 102\nA=RTPMAP:102 H264/90000\n",
       {}},
      {"later rtpmap for a payload type wins; only the first video section moves",
       "m=video 9 RTP/AVP 96 102\na=rtpmap:102 H264/90000\na=rtpmap:96 H264/90000\na=rtpmap:102 VP8/90000\n"
       "m=video 9 RTP/AVP 102 96\n",
       "",
       "m=video 9 RTP/AVP 96 102\na=rtpmap:102 H264/90000\na=rtpmap:96 H264/90000\na=rtpmap:102 VP8/90000\n"
       "m=video 9 RTP/AVP 102 96\n",
       {"[sdp] prefer H.264 payloads: 96"}},
      {"duplicate format stays duplicated",
       "m=video 9 RTP/AVP 96 102 102\na=rtpmap:102 H264/90000",
       "",
       "m=video 9 RTP/AVP 102 102 96\na=rtpmap:102 H264/90000",
       {"[sdp] prefer H.264 payloads: 102,102"}},
  };
  for (const auto& c : cases) {
    LogCapture log;
    std::string out = c.codec.empty() ? SdpTools::preferH264(c.sdp) : SdpTools::preferCodec(c.sdp, c.codec);
    EXPECT_EQ(out, c.expected) << c.name;
    EXPECT_EQ(log.lines, c.log) << c.name;
  }
}

TEST(SdpToolsProfile, Table) {
  struct Case {
    std::string in, profile, expected;
  };
  const std::vector<Case> cases = {
      // Only packetization-mode: appended.
      {"a=fmtp:102 packetization-mode=1", "42e01f", "a=fmtp:102 packetization-mode=1;profile-level-id=42e01f"},
      // Replaced in place, prefix and order kept, hex lower-cased.
      {"a=fmtp:102 profile-level-id=42001f;packetization-mode=1", "640C1F",
       "a=fmtp:102 profile-level-id=640c1f;packetization-mode=1"},
      {"a=fmtp:102 level-asymmetry-allowed=1;;profile-level-id=42001f\r\n", "4d001f",
       "a=fmtp:102 level-asymmetry-allowed=1;profile-level-id=4d001f\n"},
      // rtx apt line, an H.264 line without H.264 parameters, non-fmtp lines: untouched.
      {"a=fmtp:103 apt=102\na=fmtp:104 level-asymmetry-allowed=1\na=rtpmap:102 H264/90000", "42e01f",
       "a=fmtp:103 apt=102\na=fmtp:104 level-asymmetry-allowed=1\na=rtpmap:102 H264/90000"},
      // Any fmtp line mentioning H264 counts, whatever its payload type.
      {"a=fmtp:120 foo=H264", "42e01f", "a=fmtp:120 foo=H264;profile-level-id=42e01f"},
  };
  LogCapture log;
  for (const auto& c : cases) EXPECT_EQ(SdpTools::rewriteH264Profile(c.in, c.profile), c.expected) << c.in;
  EXPECT_TRUE(log.lines.empty());
}

TEST(SdpToolsHints, RebuildFmtpTable) {
  struct Case {
    std::string in, expected;
  };
  const std::string hints = "x-google-min-bitrate=2100;x-google-start-bitrate=2550;x-google-max-bitrate=3000";
  const std::vector<Case> cases = {
      {"level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f",
       "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f;" + hints},
      {"a=1;X-GOOGLE-MAX-BITRATE=900; x-google-min-bitrate=1 ;\tb=2\t", "a=1;b=2;" + hints},
      {"", hints},
  };
  for (const auto& c : cases) {
    std::string once = SdpTools::rebuildFmtp(c.in, 2100, 2550, 3000);
    EXPECT_EQ(once, c.expected) << c.in;
    EXPECT_EQ(SdpTools::rebuildFmtp(once, 2100, 2550, 3000), once) << "idempotent: " << c.in;
  }
}

TEST(SdpToolsHints, OnlyTargetPayloadTypesWithFmtp) {
  const std::string sdp =
      "a=rtpmap:96 VP8/90000\r\n"
      "a=fmtp:96 max-fr=30\r\n"
      "a=rtpmap:97 rtx/90000\r\n"
      "a=fmtp:97 apt=96\r\n"
      "a=rtpmap:102 H264/90000\r\n"
      "a=fmtp:102 packetization-mode=1;x-google-max-bitrate=7\r\n"
      "a=fmtp:103 apt=102\r\n"
      "a=fmtp:102\r\n";
  const std::string h264 =
      "a=rtpmap:96 VP8/90000\n"
      "a=fmtp:96 max-fr=30\n"
      "a=rtpmap:97 rtx/90000\n"
      "a=fmtp:97 apt=96\n"
      "a=rtpmap:102 H264/90000\n"
      "a=fmtp:102 packetization-mode=1;x-google-min-bitrate=1;x-google-start-bitrate=2;x-google-max-bitrate=3\n"
      "a=fmtp:103 apt=102\n"
      "a=fmtp:102\n";
  EXPECT_EQ(SdpTools::setH264BitrateHints(sdp, 1, 2, 3), h264);
  EXPECT_EQ(SdpTools::setH264BitrateHints(h264, 1, 2, 3), h264);
  EXPECT_EQ(SdpTools::setVP8BitrateHints(h264, 1, 2, 3),
            replaceLine(h264, "a=fmtp:96 max-fr=30",
                        "a=fmtp:96 max-fr=30;x-google-min-bitrate=1;x-google-start-bitrate=2;x-google-max-bitrate=3"));
}

TEST(OfferPipeline, BitrateDerivation) {
  struct Case {
    OfferSettings s;
    BitrateHints expected;
  };
  const std::vector<Case> cases = {
      {{}, {2100, 2550, 3000}},
      {make([](OfferSettings& o) { o.lastMaxBitrateKbps = 500; }), {350, 425, 500}},
      {make([](OfferSettings& o) { o.xGoogleMaxKbpsOverride = 100; }), {350, 425, 500}},
      {make([](OfferSettings& o) { o.lastMaxBitrateKbps = 120; }), {350, 425, 500}},
      {make([](OfferSettings& o) { o.lastMaxBitrateKbps = 1001; }), {700, 850, 1001}},
      // Overrides are used as configured, in no enforced order.
      {make([](OfferSettings& o) {
         o.xGoogleMinKbpsOverride = 9000;
         o.xGoogleStartKbpsOverride = 1;
         o.xGoogleMaxKbpsOverride = 4000;
         o.lastMaxBitrateKbps = 100;
       }),
       {9000, 1, 4000}},
  };
  for (const auto& c : cases) EXPECT_EQ(deriveBitrateHints(c.s), c.expected) << c.expected.maxKbps;
}

TEST(OfferPipeline, CodecAndProfileSteps) {
  const std::string hints = ";x-google-min-bitrate=2100;x-google-start-bitrate=2550;x-google-max-bitrate=3000";
  struct Case {
    const char* name;
    OfferSettings s;
    std::string mline, h264fmtp;
  };
  const std::vector<Case> cases = {
      {"defaults: H.264 first",
       {},
       "m=video 9 UDP/TLS/RTP/SAVPF 102 104 96 97 103 105",
       "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42001f"},
      {"profile applied with H.264 preferred by default", make([](OfferSettings& o) { o.h264Profile = "64001f"; }),
       "m=video 9 UDP/TLS/RTP/SAVPF 102 104 96 97 103 105",
       "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=64001f"},
      {"profile applied with h264 named", make([](OfferSettings& o) {
         o.preferredCodecName = "h264";
         o.h264Profile = "4d001f";
       }),
       "m=video 9 UDP/TLS/RTP/SAVPF 102 104 96 97 103 105",
       "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=4d001f"},
      {"vp8 skips the profile", make([](OfferSettings& o) {
         o.preferredCodecName = "vp8";
         o.h264Profile = "64001f";
       }),
       "m=video 9 UDP/TLS/RTP/SAVPF 96 97 102 103 104 105",
       "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42001f"},
      {"empty codec name counts as absent", make([](OfferSettings& o) {
         o.preferredCodecName = "";
         o.h264Profile = "";
       }),
       "m=video 9 UDP/TLS/RTP/SAVPF 102 104 96 97 103 105",
       "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42001f"},
  };
  LogCapture log;
  for (const auto& c : cases) {
    std::string out = rewriteOffer(kSdp, c.s);
    EXPECT_NE(out.find(c.mline + "\n"), std::string::npos) << c.name << "\n" << out;
    EXPECT_NE(out.find("a=fmtp:102 " + c.h264fmtp + hints + "\n"), std::string::npos) << c.name << "\n" << out;
    const bool profiled = c.h264fmtp.find("42001f") == std::string::npos;
    const std::string fmtp104 = std::string("a=fmtp:104 packetization-mode=0") +
                                (profiled ? ";profile-level-id=" + c.s.h264Profile.value() : "");
    EXPECT_NE(out.find(fmtp104 + hints + "\n"), std::string::npos) << c.name << "\n" << out;
    EXPECT_NE(out.find("a=fmtp:103 apt=102\n"), std::string::npos) << c.name;
  }
}

}  // namespace
}  // namespace vq
