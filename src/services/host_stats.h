#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "base/json.h"
#include "platform/webrtc.h"
#include "session/session_state.h"

namespace vq {

// The "host_stats" report of what is being streamed, and the cursor monitoring
// that runs while "control_reliable" is open. The "sys" figures are empty for
// now; cursor monitoring does nothing yet. Strand-confined.
class HostStats {
public:
  // `lastCaptureNs` gives the screen source's time of its last frame (0 when
  // there is none); without it, 0 is reported.
  explicit HostStats(SessionState& state, std::function<int64_t()> lastCaptureNs = {});

  Json buildHostStats() const;
  // Sends the report on `channel` as a text message, whatever its state.
  void sendHostStats(const std::shared_ptr<webrtc::DataChannel>& channel);

  void startCursorMonitoring() {}
  void stopCursorMonitoring() {}

private:
  SessionState& state_;
  std::function<int64_t()> lastCaptureNs_;
};

}  // namespace vq
