#include "platform/gst/codec_table.h"

namespace vq::gst {

const std::vector<CodecDescriptor>& knownCodecs() {
  // H.264 is offered as constrained baseline level 3.1 with packetization mode
  // 1: what every browser decodes. x264 in its zero-latency ultrafast setting
  // always produces constrained baseline, but writes its own level into its
  // caps; the branch overwrites that field so that the caps match these
  // preferences. VP9 is profile 0 (8-bit 4:2:0), the default without fmtp.
  // AV1 has no row: GStreamer 1.22 ships no AV1 RTP payloader (rtpav1pay
  // came later), which settles it; the aom encoder in its real-time mode
  // would also cost about four times the CPU of x264 at 1280x720.
  static const std::vector<CodecDescriptor> codecs = {
      {"h264",
       "H264",
       102,
       "packetization-mode=(string)1, profile-level-id=(string)42e01f",
       "packetization-mode=1;profile-level-id=42e01f",
       {{"x264enc", EncoderKind::X264}, {"openh264enc", EncoderKind::OpenH264}},
       "rtph264pay"},
      {"vp8", "VP8", 96, "", "", {{"vp8enc", EncoderKind::Vp8}}, "rtpvp8pay"},
      {"vp9", "VP9", 98, "", "", {{"vp9enc", EncoderKind::Vp9}}, "rtpvp9pay"},
  };
  return codecs;
}

const AvailableCodec* codecForPayloadType(const std::vector<AvailableCodec>& codecs, int payloadType) {
  for (const auto& c : codecs) {
    if (c.codec->payloadType == payloadType) return &c;
  }
  return nullptr;
}

std::string codecPreferenceCaps(const std::vector<AvailableCodec>& codecs) {
  std::string caps;
  for (const auto& c : codecs) {
    if (!caps.empty()) caps += "; ";
    caps += "application/x-rtp, media=(string)video, encoding-name=(string)";
    caps += c.codec->encodingName;
    caps += ", payload=(int)" + std::to_string(c.codec->payloadType) + ", clock-rate=(int)90000";
    if (!c.codec->capsFields.empty()) {
      caps += ", ";
      caps += c.codec->capsFields;
    }
  }
  return caps;
}

}  // namespace vq::gst
