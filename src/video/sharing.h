#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "input/input_injector.h"
#include "session/host_ports.h"
#include "session/session_ops.h"
#include "session/session_state.h"
#include "video/dummy_video_source.h"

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

  // The content hint the configuration asks for ("detail" or "motion"), read anew.
  std::string configuredContentHint() const;
  // A new idle source of w x h at fps (not started).
  std::shared_ptr<DummyVideoSource> makeIdleSource(int64_t fps, int64_t width, int64_t height);
  // Stops the current idle source and stores `next` in its place.
  void replaceIdleSource(std::shared_ptr<DummyVideoSource> next);
  // Held weakly by asynchronous work: expired once this component (and so the
  // host that owns it) is gone.
  std::weak_ptr<void> aliveToken() const { return alive_; }

private:
  struct Requested {
    int64_t fps, width, height;
  };
  Requested requestedVideo() const;
  std::pair<int64_t, int64_t> fittedIdleSize(const Requested& requested) const;
  void setDegradation(webrtc::RtpSender& sender, webrtc::DegradationPreference preference);

  SessionState& state_;
  SessionOps& ops_;
  HostPorts& ports_;
  InputInjector& input_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace vq
