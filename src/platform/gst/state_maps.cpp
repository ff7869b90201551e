#include "platform/gst/state_maps.h"

namespace vq::gst {

webrtc::IceConnectionState iceStateFromGst(int gstState) { return gstState; }

webrtc::DataChannelState dataChannelStateFromGst(int gstState) {
  switch (gstState) {
    case 2:
      return webrtc::DataChannelState::Open;
    case 3:
      return webrtc::DataChannelState::Closing;
    case 4:
      return webrtc::DataChannelState::Closed;
    default:
      return webrtc::DataChannelState::Connecting;  // 0 new, 1 connecting
  }
}

webrtc::SignalingState signalingStateFromGst(int gstState) {
  switch (gstState) {
    case 1:
      return webrtc::SignalingState::Closed;
    case 2:
      return webrtc::SignalingState::HaveLocalOffer;
    case 3:
      return webrtc::SignalingState::HaveRemoteOffer;
    case 4:
      return webrtc::SignalingState::HaveLocalPranswer;
    case 5:
      return webrtc::SignalingState::HaveRemotePranswer;
    default:
      return webrtc::SignalingState::Stable;
  }
}

}  // namespace vq::gst
