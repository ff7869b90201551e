#pragma once

// The operations that the session's components call on each other. The Host
// implements them by delegating to the component that owns each; tests use a
// recording fake. All are called on the session strand.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/webrtc.h"

namespace vq {

class SessionOps {
public:
  virtual ~SessionOps() = default;

  // Peer session.
  virtual void makeOffer() = 0;
  virtual void createOrRefreshDataChannels() = 0;
  virtual void sendDisplayInfo(const std::shared_ptr<webrtc::DataChannel>& channel) = 0;

  // Video.
  virtual void startVideoSource() = 0;
  virtual void startSharing() = 0;
  virtual void stopSharing() = 0;
  virtual void applyQualityPreset(const std::string& preset) = 0;
  virtual void applyVideoParams(std::optional<int64_t> maxBitrateKbps, std::optional<int64_t> fps,
                                std::optional<int64_t> width, std::optional<int64_t> height) = 0;
  // The display switch of a "display_index" request (index already >= 0):
  // everything but the acknowledgement. Anything it sends synchronously goes out
  // before the caller's ack; its asynchronous part runs later on the strand.
  virtual void switchDisplay(int64_t index) = 0;

  // Control.
  virtual void notifyClientPermission(const std::string& kind) = 0;
  virtual void notifyControlState() = 0;

  // Services.
  virtual void sendHostStats(const std::shared_ptr<webrtc::DataChannel>& channel) = 0;
  virtual void startCursorMonitoring() = 0;
  virtual void stopCursorMonitoring() = 0;

  // User interface: the status item's button and menu follow the state (posted to
  // the main thread by the implementation).
  virtual void refreshStatusBar() = 0;
};

}  // namespace vq
