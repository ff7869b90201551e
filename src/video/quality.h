#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "session/host_ports.h"
#include "session/session_ops.h"
#include "session/session_state.h"
#include "video/presets.h"
#include "video/sharing.h"

namespace vq {

// Quality presets and explicit video parameters. Strand-confined.
class Quality {
public:
  Quality(SessionState& state, SessionOps& ops, HostPorts& ports, Sharing& sharing);

  void applyQualityPreset(const std::string& preset);
  void applyVideoParams(std::optional<int64_t> maxBitrateKbps, std::optional<int64_t> fps,
                        std::optional<int64_t> width, std::optional<int64_t> height);
  std::string pickAutoPreset() const;

  // The bounds of the shared display (index displayIndexUsed, clamped to the
  // screens there are); absent when there is no screen, no display number or
  // no bounds for it.
  std::optional<Rect> sharedDisplayBounds() const;
  // The target "native" resolves to now, logging the bucket when measured.
  VideoTarget nativeTarget() const;

private:
  // The degradation preference of `presetName` on `sender`.
  void applyDegradation(webrtc::RtpSender& sender, const std::string& presetName);
  // The content hint of `presetName` ("detail" for the preset that keeps the
  // resolution, else the configured one).
  std::string contentHintFor(const std::string& presetName) const;
  // Both, the hint on the sender's track when it is a video track.
  void applyPresetRule(webrtc::RtpSender& sender, const std::string& presetName);
  // Makes a new idle source of w x h at fps, starts it, puts its track on the
  // sender and renegotiates. `withHint` also sets the new track's content hint.
  void restartIdleSource(int64_t fps, int64_t width, int64_t height, bool withHint);
  // True when the screen source feeds the track (also while it is starting).
  bool screenFeedsTrack() const;
  // Reconfigures the screen capture off this call, then renegotiates.
  void reconfigureScreen(int64_t width, int64_t height, int64_t fps);

  SessionState& state_;
  SessionOps& ops_;
  HostPorts& ports_;
  Sharing& sharing_;
};

}  // namespace vq
