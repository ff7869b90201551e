#pragma once

#include <cstdint>
#include <utility>

#include "input/input_injector.h"
#include "session/host_ports.h"
#include "session/session_ops.h"
#include "session/session_state.h"

namespace vq {

// The one "video0" track and what feeds it: the idle source or a screen capture.
// Strand-confined.
class Sharing {
public:
  Sharing(SessionState& state, SessionOps& ops, HostPorts& ports, InputInjector& input);
  ~Sharing();

  void startVideoSource();
  // `reattach` is the call of a peer rebuild while sharing is on.
  void startSharing(bool reattach = false);
  void stopSharing();
  void switchDisplay(int64_t index);
  std::pair<int64_t, int64_t> primaryDisplayPixelSize(int64_t index) const;

  void setContentHint(webrtc::VideoTrack& track, const std::string& hint);
  void setMaintainResolution(webrtc::RtpSender& sender);
  void setMaintainResolutionStrong(webrtc::RtpSender& sender);

private:
  SessionState& state_;
  SessionOps& ops_;
  HostPorts& ports_;
  InputInjector& input_;
};

}  // namespace vq
