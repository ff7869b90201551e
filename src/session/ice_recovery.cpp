#include "session/ice_recovery.h"

#include <utility>

#include "base/log.h"
#include "base/timer.h"

namespace vq {

using namespace webrtc;

std::string iceStateLabel(IceConnectionState state) {
  static constexpr const char* kLabels[] = {"new",    "checking",     "connected", "completed",
                                            "failed", "disconnected", "closed",    "count"};
  if (state < 0 || state >= static_cast<int>(std::size(kLabels))) return "unknown";
  return kLabels[state];
}

IceRecovery::IceRecovery(Deps deps) : deps_(std::move(deps)) {}

void IceRecovery::onIceConnectionStateChange(IceConnectionState n) {
  VQ_DCHECK_ON(deps_.strand);
  auto& state = deps_.state;
  logLine("ICE state: " + iceStateLabel(n) + " (" + std::to_string(n) + ")");
  state.iceState = n;
  deps_.ops.refreshStatusBar();

  auto cancelTimer = [&state] {
    if (state.iceRecoveryTimer) state.iceRecoveryTimer->cancel();
    state.iceRecoveryTimer.reset();
  };
  switch (n) {
    case kIceConnected:
    case kIceCompleted:
      cancelTimer();
      break;
    case kIceFailed:
      cancelTimer();
      attemptIceRecovery();
      break;
    case kIceDisconnected: {
      cancelTimer();
      std::weak_ptr<void> alive = alive_;
      state.iceRecoveryTimer = Timer::oneShot(deps_.strand, kRecoveryDelay, [this, alive] {
        if (alive.expired()) return;
        const auto now = deps_.state.iceState;
        if (now == kIceFailed || now == kIceDisconnected) attemptIceRecovery();
      });
      break;
    }
    default:
      // new, checking, closed and anything else leave a pending timer running.
      break;
  }
}

void IceRecovery::attemptIceRecovery() {
  VQ_DCHECK_ON(deps_.strand);
  auto& state = deps_.state;
  if (!state.pc) return;
  if (state.pc->supportsIceRestart()) {
    state.pc->restartIce();
    logLine("[ice] restartIce invoked");
  } else {
    logLine("[ice] restartIce not available → rebuilding peer");
    state.pc->close();
    deps_.createPeer();
    deps_.ops.startVideoSource();
    if (state.sharingEnabled) deps_.resumeSharing();
  }
  deps_.ops.createOrRefreshDataChannels();
  deps_.ops.makeOffer();
}

}  // namespace vq
