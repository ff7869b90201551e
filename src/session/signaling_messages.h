#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/executor.h"
#include "base/json.h"
#include "session/peer_session.h"
#include "session/session_ops.h"
#include "session/session_state.h"

namespace vq {

// The emoji shown for a reaction name (exact, case-sensitive); a bell for any
// other name.
std::string reactionEmoji(std::string_view reaction);

// Handles every message received from the signalling server: the viewer's
// answer and candidates, renegotiation requests, quality preferences, chat and
// reactions. Anything else is ignored. Strand-confined.
class SignalingMessages {
public:
  // Seams the user interface fills in; empty ones do nothing.
  struct Hooks {
    // A user notification (title, body).
    std::function<void(const std::string& title, const std::string& body)> deliverNotification;
    // The chat window's transcript (from, text, ms since 1970).
    std::function<void(const std::string& from, const std::string& text, int64_t ts)> presentChat;
  };

  struct Deps {
    SessionState& state;
    SessionOps& ops;
    PeerSession& peer;
    Executor& strand;
    Clock& clock;
  };

  explicit SignalingMessages(Deps deps);

  void handle(const Json& msg);
  Hooks hooks;

private:
  void onAnswer(const Json& msg);
  void onIce(const Json& msg);
  void onRenegotiate();
  void onClientPrefs(const Json& msg);
  void onChat(const Json& msg);
  void onReaction(const Json& msg);
  void notifyAndPresent(const std::string& title, const std::string& from, const std::string& text, int64_t ts);

  Deps deps_;
};

}  // namespace vq
