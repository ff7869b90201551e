#include "session/peer_session.h"

#include <utility>
#include <vector>

#include "base/log.h"
#include "video/sdp_tools.h"

namespace vq {
namespace {

std::string trimSpaceTab(std::string_view s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

OfferSettings offerSettings(const SessionState& s) {
  OfferSettings o;
  o.preferredCodecName = s.preferredCodecName;
  o.h264Profile = s.h264Profile;
  o.xGoogleMinKbpsOverride = s.xGoogleMinKbpsOverride;
  o.xGoogleStartKbpsOverride = s.xGoogleStartKbpsOverride;
  o.xGoogleMaxKbpsOverride = s.xGoogleMaxKbpsOverride;
  o.lastMaxBitrateKbps = s.lastMaxBitrateKbps;
  return o;
}

}  // namespace

webrtc::PeerConnectionConfig iceConfigFromEnvironment(const Environment& env) {
  webrtc::PeerConnectionConfig config;
  if (auto urls = env.get("ICE_URLS")) {
    const auto username = env.get("ICE_USERNAME");
    const auto credential = env.get("ICE_CREDENTIAL");
    std::size_t start = 0;
    while (start <= urls->size()) {
      std::size_t comma = urls->find(',', start);
      if (comma == std::string::npos) comma = urls->size();
      std::string url = trimSpaceTab(std::string_view(*urls).substr(start, comma - start));
      if (!url.empty()) config.iceServers.push_back(webrtc::IceServer{{url}, username, credential});
      start = comma + 1;
    }
    return config;
  }
  config.iceServers.push_back(webrtc::IceServer{{std::string(kDefaultStunUrl)}, std::nullopt, std::nullopt});
  auto turnUrl = env.get("TURN_URL");
  auto turnUser = env.get("TURN_USERNAME");
  auto turnCredential = env.get("TURN_CREDENTIAL");
  if (turnUrl && turnUser && turnCredential)
    config.iceServers.push_back(webrtc::IceServer{{*turnUrl}, *turnUser, *turnCredential});
  return config;
}

PeerSession::PeerSession(Deps deps) : deps_(std::move(deps)) {}

void PeerSession::createPeer() {
  VQ_DCHECK_ON(deps_.strand);
  deps_.state.pc = deps_.factory.createPeerConnection(iceConfigFromEnvironment(deps_.env), deps_.delegate);
  if (!deps_.state.pc) logLine("peer connection could not be created");
  deps_.ops.createOrRefreshDataChannels();
}

void PeerSession::makeOffer() {
  VQ_DCHECK_ON(deps_.strand);
  auto pc = deps_.state.pc;
  if (!pc) return;
  std::weak_ptr<void> alive = alive_;
  // The completions belong to the connection that made the offer. One that has
  // been replaced by a rebuild in the meantime is not offered any more: the
  // rebuild makes its own offer.
  std::weak_ptr<webrtc::PeerConnection> offering = pc;
  pc->createOffer([this, alive, offering](std::optional<std::string> sdp, std::string error) {
    if (alive.expired()) return;
    if (!error.empty() || !sdp) {
      logLine("offer error: " + (error.empty() ? std::string("no description") : error));
      return;
    }
    auto current = offering.lock();
    if (!current || current != deps_.state.pc) return;
    std::string rewritten = rewriteOffer(std::move(*sdp), offerSettings(deps_.state));
    current->setLocalDescription(webrtc::SdpType::Offer, rewritten,
                                 [this, alive, offering, rewritten](std::optional<std::string> error) {
                                   if (alive.expired()) return;
                                   if (error) {
                                     logLine("setLocalDescription error: " + *error);
                                     return;
                                   }
                                   auto pc = offering.lock();
                                   if (!pc || pc != deps_.state.pc) return;
                                   deps_.send(Json{{"type", "offer"}, {"sdp", rewritten}});
                                 });
  });
}

void PeerSession::onLocalCandidate(const webrtc::IceCandidate& c) {
  VQ_DCHECK_ON(deps_.strand);
  Json candidate{{"candidate", c.candidate},
                 {"sdpMid", c.sdpMid ? Json(*c.sdpMid) : Json(nullptr)},
                 {"sdpMLineIndex", c.sdpMLineIndex}};
  deps_.send(Json{{"type", "ice"}, {"candidate", std::move(candidate)}});
}

void PeerSession::addRemoteCandidate(const webrtc::IceCandidate& candidate) {
  VQ_DCHECK_ON(deps_.strand);
  if (!deps_.state.pc) return;
  if (!deps_.state.pc->hasRemoteDescription()) {
    deps_.state.pendingRemoteCandidates.push_back(candidate);
    return;
  }
  addCandidateCompat(candidate);
}

void PeerSession::addCandidateCompat(const webrtc::IceCandidate& candidate) {
  VQ_DCHECK_ON(deps_.strand);
  if (!deps_.state.pc) return;
  std::weak_ptr<void> alive = alive_;
  deps_.state.pc->addIceCandidate(candidate, [alive](std::optional<std::string> error) {
    if (!alive.expired() && error) logLine("add candidate error: " + *error);
  });
}

void PeerSession::setRemoteAnswer(const std::string& sdp) {
  VQ_DCHECK_ON(deps_.strand);
  if (!deps_.state.pc) return;
  std::weak_ptr<void> alive = alive_;
  deps_.state.pc->setRemoteDescription(webrtc::SdpType::Answer, sdp, [this, alive](std::optional<std::string> error) {
    if (alive.expired()) return;
    if (error) logLine("SRD error: " + *error);
    applyPendingCandidates();
  });
}

void PeerSession::applyPendingCandidates() {
  std::vector<webrtc::IceCandidate> queued = std::move(deps_.state.pendingRemoteCandidates);
  deps_.state.pendingRemoteCandidates.clear();
  for (const auto& c : queued) addCandidateCompat(c);
}

void PeerSession::dropPendingCandidates() {
  VQ_DCHECK_ON(deps_.strand);
  deps_.state.pendingRemoteCandidates.clear();
}

}  // namespace vq
