#include "platform/webrtc.h"

namespace vq::webrtc {

std::string_view signalingStateName(SignalingState state) {
  switch (state) {
    case SignalingState::Stable: return "stable";
    case SignalingState::HaveLocalOffer: return "have-local-offer";
    case SignalingState::HaveRemoteOffer: return "have-remote-offer";
    case SignalingState::HaveLocalPranswer: return "have-local-pranswer";
    case SignalingState::HaveRemotePranswer: return "have-remote-pranswer";
    case SignalingState::Closed: return "closed";
  }
  return "unknown";
}

BgraBuffer::BgraBuffer(int width, int height)
    : width_(width), height_(height), stride_(width * 4),
      pixels_(new uint8_t[static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4]) {}

}  // namespace vq::webrtc
