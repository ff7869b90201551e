#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/environment.h"
#include "base/executor.h"
#include "base/json.h"
#include "platform/webrtc.h"
#include "session/session_ops.h"
#include "session/session_state.h"

namespace vq {

// The default STUN server, used when ICE_URLS is not set.
inline constexpr std::string_view kDefaultStunUrl = "stun:stun.l.google.com:19302";

// ICE servers from the environment, read afresh at each call: ICE_URLS (split at
// ",", trimmed, empty entries dropped; each with ICE_USERNAME / ICE_CREDENTIAL),
// else the default STUN server plus TURN_URL when TURN_USERNAME and
// TURN_CREDENTIAL are set too.
webrtc::PeerConnectionConfig iceConfigFromEnvironment(const Environment& env);

// The peer connection's lifecycle: creation, offers, and ICE candidates in both
// directions, with the queue of remote candidates that arrive before the
// answer. Strand-confined; completions are dropped once this object is gone.
class PeerSession {
public:
  struct Deps {
    SessionState& state;
    SessionOps& ops;
    Executor& strand;
    const Environment& env;
    webrtc::PeerConnectionFactory& factory;
    // Sends one signalling message (the Signaler's send).
    std::function<void(const Json&)> send;
    // The delegate given to every new peer connection.
    std::weak_ptr<webrtc::PeerConnectionDelegate> delegate;
  };

  explicit PeerSession(Deps deps);

  // Builds a new connection (ICE servers read afresh), stores it in `pc` (the
  // previous one is dropped, not closed) and creates its data channels.
  void createPeer();
  // createOffer, rewrite, setLocalDescription, then send {"type":"offer"}.
  void makeOffer();

  // A local candidate: sent at once as {"type":"ice"}.
  void onLocalCandidate(const webrtc::IceCandidate& candidate);
  // A remote candidate: queued until the connection has a remote description.
  void addRemoteCandidate(const webrtc::IceCandidate& candidate);
  // Adds the candidate now; an error is logged and the candidate dropped.
  void addCandidateCompat(const webrtc::IceCandidate& candidate);
  // Sets the viewer's answer; afterwards (even on error) the queued candidates
  // are applied in order and the queue emptied.
  void setRemoteAnswer(const std::string& sdp);
  void dropPendingCandidates();

private:
  void applyPendingCandidates();

  Deps deps_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace vq
