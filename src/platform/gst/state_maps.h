#pragma once

// Numbering differences between webrtcbin's enumerations and the port's.

#include "platform/webrtc.h"

namespace vq::gst {

// GstWebRTCICEConnectionState numbers the states as the port does (0 new ...
// 6 closed); values outside are passed on unchanged, for the core to label.
webrtc::IceConnectionState iceStateFromGst(int gstState);

// GstWebRTCDataChannelState: 0 before negotiation (new), 1 connecting, 2 open,
// 3 closing, 4 closed.
webrtc::DataChannelState dataChannelStateFromGst(int gstState);

// GstWebRTCSignalingState: 0 stable, 1 closed, 2 have-local-offer,
// 3 have-remote-offer, 4 have-local-pranswer, 5 have-remote-pranswer.
webrtc::SignalingState signalingStateFromGst(int gstState);

// GstWebRTCPeerConnectionState 4 is failed: the DTLS transport has failed.
inline constexpr int kGstPeerConnectionFailed = 4;

}  // namespace vq::gst
