#include "session/signaling_messages.h"

#include <cstdio>
#include <utility>

#include "base/log.h"
#include "base/text.h"

namespace vq {
namespace {

struct Reaction {
  std::string_view name, emoji;
};
constexpr Reaction kReactions[] = {
    {"thumbs_up", "\U0001F44D"}, {"clap", "\U0001F44F"},   {"check", "\u2705"},       {"question", "\u2753"},
    {"coffee", "\u2615\uFE0F"},  {"rocket", "\U0001F680"}, {"heart", "\u2764\uFE0F"},
};
constexpr std::string_view kBell = "\U0001F514";

// Text from the room goes into a log line: line breaks and other control
// characters are written as escapes so that one message stays one line.
std::string loggable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if ((u < 0x20 && c != '\t') || u == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", u);
      out += buf;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string reactionEmoji(std::string_view reaction) {
  for (const auto& r : kReactions)
    if (r.name == reaction) return std::string(r.emoji);
  return std::string(kBell);
}

SignalingMessages::SignalingMessages(Deps deps) : deps_(std::move(deps)) {}

void SignalingMessages::handle(const Json& msg) {
  VQ_DCHECK_ON(deps_.strand);
  const auto type = getString(msg, "type");
  if (!type) return;
  if (*type == "answer") {
    onAnswer(msg);
  } else if (*type == "ice") {
    onIce(msg);
  } else if (*type == "renegotiate") {
    onRenegotiate();
  } else if (*type == "client_prefs") {
    onClientPrefs(msg);
  } else if (*type == "chat_broadcast") {
    onChat(msg);
  } else if (*type == "reaction_broadcast") {
    onReaction(msg);
  }
}

void SignalingMessages::onAnswer(const Json& msg) {
  const auto sdp = getString(msg, "sdp");
  if (!sdp || !deps_.state.pc) return;
  const auto signaling = deps_.state.pc->signalingState();
  if (signaling != webrtc::SignalingState::HaveLocalOffer) {
    logLine("[sdp] answer when state=" + std::string(webrtc::signalingStateName(signaling)) + " → renegotiate");
    deps_.peer.dropPendingCandidates();
    deps_.ops.makeOffer();
    return;
  }
  deps_.peer.setRemoteAnswer(*sdp);
}

void SignalingMessages::onIce(const Json& msg) {
  const Json* inner = getObject(msg, "candidate");
  if (!inner || !deps_.state.pc) return;
  webrtc::IceCandidate candidate;
  candidate.candidate = getString(*inner, "candidate").value_or("");
  candidate.sdpMLineIndex = getInt32(*inner, "sdpMLineIndex").value_or(0);
  candidate.sdpMid = getString(*inner, "sdpMid");
  deps_.peer.addRemoteCandidate(candidate);
}

void SignalingMessages::onRenegotiate() {
  if (!deps_.state.pc) return;
  deps_.peer.dropPendingCandidates();
  deps_.ops.createOrRefreshDataChannels();
  deps_.ops.makeOffer();
}

void SignalingMessages::onClientPrefs(const Json& msg) {
  const Json* prefs = getObject(msg, "prefs");
  if (!prefs) return;
  if (auto quality = getString(*prefs, "quality"); quality && !quality->empty()) {
    deps_.state.currentQualityPreset = *quality;
    deps_.ops.applyQualityPreset(*quality);
  }
  if (auto fps = getInt64(*prefs, "fps")) deps_.ops.applyVideoParams(std::nullopt, *fps, std::nullopt, std::nullopt);
  logLine("[prefs] applied from client: quality=" + loggable(deps_.state.currentQualityPreset) +
          " fps=" + std::to_string(deps_.state.lastTargetFps));
}

void SignalingMessages::onChat(const Json& msg) {
  const std::string from = getString(msg, "from").value_or("?");
  const std::string text = getString(msg, "text").value_or("");
  const int64_t ts = getInt64(msg, "ts").value_or(deps_.clock.wallMs());
  logLine("[chat] " + loggable(from) + ": " + loggable(text) + " @" + std::to_string(ts));
  notifyAndPresent("Chat from ", from, text, ts);
}

void SignalingMessages::onReaction(const Json& msg) {
  const std::string from = getString(msg, "from").value_or("?");
  const std::string emoji = reactionEmoji(getString(msg, "reaction").value_or(""));
  notifyAndPresent("Reaction from ", from, emoji, deps_.clock.wallMs());
}

void SignalingMessages::notifyAndPresent(const std::string& title, const std::string& from, const std::string& text,
                                         int64_t ts) {
  if (hooks.deliverNotification) hooks.deliverNotification(title + toUpperFull(from), text);
  if (hooks.presentChat) hooks.presentChat(from, text, ts);
}

}  // namespace vq
