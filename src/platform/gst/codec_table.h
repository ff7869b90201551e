#pragma once

// The video codecs the WebRTC adapter can offer, as data: one row per codec,
// with the payload type the offers use, the fields of the transceiver's codec
// preferences, the encoders that can produce it (preferred first) and its RTP
// payloader. Which rows are usable depends on the elements installed.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vq::gst {

enum class EncoderKind { X264, OpenH264, Vp8, Vp9 };

struct EncoderOption {
  std::string_view element;  // GStreamer element name
  EncoderKind kind;
};

struct CodecDescriptor {
  std::string_view name;          // lower case, as the core names codecs: "h264"
  std::string_view encodingName;  // as in a=rtpmap: "H264"
  int payloadType;                // the payload type the offers use for it
  // Extra fields of the codec-preference caps (GstCaps syntax), and the same
  // parameters as an fmtp value for offers where they are written by hand.
  std::string_view capsFields;
  std::string_view fmtp;
  std::vector<EncoderOption> encoders;  // preferred first
  std::string_view payloader;
};

// Every codec the adapter knows, in the order of preference of the offers.
const std::vector<CodecDescriptor>& knownCodecs();

// A usable codec: its row and the encoder picked for it.
struct AvailableCodec {
  const CodecDescriptor* codec;
  EncoderOption encoder;
};

// The rows of knownCodecs() whose payloader and at least one encoder satisfy
// `hasElement`, each with its first present encoder.
template <typename HasElement>
std::vector<AvailableCodec> availableCodecs(HasElement&& hasElement) {
  std::vector<AvailableCodec> result;
  for (const auto& codec : knownCodecs()) {
    if (!hasElement(codec.payloader)) continue;
    for (const auto& encoder : codec.encoders) {
      if (hasElement(encoder.element)) {
        result.push_back({&codec, encoder});
        break;
      }
    }
  }
  return result;
}

// The codec with this payload type among `codecs`, if any.
const AvailableCodec* codecForPayloadType(const std::vector<AvailableCodec>& codecs, int payloadType);

// The codec-preference caps of a transceiver listing all of `codecs`, as a
// GstCaps string.
std::string codecPreferenceCaps(const std::vector<AvailableCodec>& codecs);

}  // namespace vq::gst
