#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/executor.h"
#include "platform/webrtc.h"
#include "session/session_ops.h"
#include "session/session_state.h"

namespace vq {

// "new", "checking", ..., "closed", "count" for 7, "unknown" otherwise.
std::string iceStateLabel(webrtc::IceConnectionState state);

// Follows the ICE connection state and recovers lost connectivity: at once on
// "failed", and when a "disconnected" has not healed two seconds later. An ICE
// restart when the stack offers it, else a rebuilt peer connection.
// Strand-confined.
class IceRecovery {
public:
  static constexpr MonoNs kRecoveryDelay = std::chrono::seconds(2);

  struct Deps {
    SessionState& state;
    SessionOps& ops;
    Executor& strand;
    // Builds a new peer connection with its data channels.
    std::function<void()> createPeer;
    // Puts the running share on the rebuilt connection.
    std::function<void()> resumeSharing;
  };

  explicit IceRecovery(Deps deps);

  void onIceConnectionStateChange(webrtc::IceConnectionState state);
  void attemptIceRecovery();

private:
  Deps deps_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace vq
