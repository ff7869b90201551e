#include "relay_core.h"

#include <openssl/crypto.h>

#include <algorithm>

#include "base/log.h"
#include "base/text.h"

namespace vq::relay {

namespace {

constexpr std::size_t kMaxRoomBytes = 256;
constexpr std::size_t kMaxNameGraphemes = 64;

// Room names and viewer names come from the network: keep control characters
// out of the log.
std::string printable(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) c = '?';
  }
  return out;
}

std::shared_ptr<const std::string> frameOf(const Json& message) {
  return std::make_shared<const std::string>(toCompactJson(message).value_or("{}"));
}

}  // namespace

bool secretsEqual(std::string_view expected, std::string_view given) {
  // Equal lengths compare every byte; unequal lengths still do the same work
  // (against the expected value itself) so that timing tells nothing about the
  // content.
  const bool sameLength = expected.size() == given.size();
  const char* other = sameLength ? given.data() : expected.data();
  const int diff = expected.empty() ? 0 : CRYPTO_memcmp(expected.data(), other, expected.size());
  return sameLength & (diff == 0);
}

RelayCore::RelayCore(Options options) : options_(std::move(options)) {}

std::string RelayCore::roomKey(std::string_view room) { return toLowerFull(room); }

void RelayCore::onBinary(RelayPeer&) { ++stats_.malformed; }

void RelayCore::onText(RelayPeer& peer, std::string_view frame) {
  PeerState& state = peers_[&peer];
  auto message = parseJsonObject(frame);
  if (!message) {
    ++stats_.malformed;
    return;
  }
  auto type = getString(*message, "type");
  if (!type) {
    ++stats_.malformed;
    return;
  }
  if (*type == "join") return handleJoin(peer, state, *message);
  if (state.room.empty()) {
    ++stats_.unrouted;
    return;
  }
  Room& room = rooms_.find(state.room)->second;

  RelayPeer* target = nullptr;
  bool forward = false;
  if (state.role == Role::host) {
    if (*type == "offer" || *type == "ice") {
      forward = true;
      if (!room.viewers.empty()) target = room.viewers.back();
    }
  } else if (*type == "answer" || *type == "ice" || *type == "renegotiate" || *type == "client_prefs") {
    forward = true;
    target = room.host;
  } else if (*type == "reaction_send") {
    return handleReaction(state, *message);
  }
  if (*type == "chat_send") return handleChat(state, *message);

  if (forward && target) {
    target->send(std::make_shared<const std::string>(frame));
    ++stats_.relayed;
    return;
  }
  ++stats_.unrouted;
}

void RelayCore::onClosed(RelayPeer& peer) {
  auto it = peers_.find(&peer);
  if (it == peers_.end()) return;
  if (!it->second.room.empty()) leave(peer, it->second, "");
  peers_.erase(it);
}

void RelayCore::handleJoin(RelayPeer& peer, PeerState& state, const Json& message) {
  if (!options_.token.empty()) {
    auto token = getString(message, "token");
    if (!token || !secretsEqual(options_.token, *token)) return refuse(peer, "unauthorized");
  }
  auto room = getString(message, "room");
  if (!room || room->empty() || room->size() > kMaxRoomBytes) return refuse(peer, "invalid_room");
  auto role = getString(message, "role");
  if (!role || (*role != "host" && *role != "viewer")) return refuse(peer, "invalid_role");

  // A second join on the same socket moves it.
  if (!state.room.empty()) leave(peer, state, "");

  std::string key = roomKey(*room);
  Room& target = rooms_[key];
  if (*role == "host") {
    if (target.host && target.host != &peer) {
      RelayPeer* old = target.host;
      PeerState& oldState = peers_[old];
      leave(*old, oldState, " (replaced)");
      old->close();
    }
    Room& again = rooms_[key];  // leave() may have erased an emptied room
    again.host = &peer;
    state.role = Role::host;
    state.from = "host";
  } else {
    target.viewers.push_back(&peer);
    state.role = Role::viewer;
    state.from = "viewer";
    // A viewer that calls itself "host" would pass for the host user in the
    // host's transcript; it keeps the plain role name instead.
    if (auto name = getString(message, "name"); name && !name->empty() && toLowerFull(*name) != "host")
      state.from = truncateGraphemes(*name, kMaxNameGraphemes);
  }
  state.room = key;
  ++stats_.joins;
  logLine("[relay] join room=" + printable(key) + " role=" + *role);
}

void RelayCore::leave(RelayPeer& peer, PeerState& state, std::string_view why) {
  auto it = rooms_.find(state.room);
  if (it != rooms_.end()) {
    Room& room = it->second;
    if (room.host == &peer) room.host = nullptr;
    room.viewers.erase(std::remove(room.viewers.begin(), room.viewers.end(), &peer), room.viewers.end());
    if (!room.host && room.viewers.empty()) rooms_.erase(it);
  }
  ++stats_.leaves;
  logLine("[relay] leave room=" + printable(state.room) +
          " role=" + (state.role == Role::host ? "host" : "viewer") + std::string(why));
  state.room.clear();
}

void RelayCore::refuse(RelayPeer& peer, std::string_view reason) {
  ++stats_.refused;
  logLine("[relay] refused join: " + std::string(reason));
  peer.send(frameOf(Json{{"type", "error"}, {"reason", reason}}));
  peer.close();
}

void RelayCore::handleChat(PeerState& state, const Json& message) {
  auto text = getString(message, "text");
  if (!text) {
    ++stats_.unrouted;
    return;
  }
  int64_t ts = options_.nowMs ? options_.nowMs() : 0;
  broadcast(rooms_.find(state.room)->second,
            frameOf(Json{{"type", "chat_broadcast"}, {"from", state.from}, {"text", *text}, {"ts", ts}}));
}

void RelayCore::handleReaction(PeerState& state, const Json& message) {
  auto reaction = getString(message, "reaction");
  if (!reaction) {
    ++stats_.unrouted;
    return;
  }
  broadcast(rooms_.find(state.room)->second,
            frameOf(Json{{"type", "reaction_broadcast"}, {"from", state.from}, {"reaction", *reaction}}));
}

void RelayCore::broadcast(Room& room, std::shared_ptr<const std::string> frame) {
  if (room.host) room.host->send(frame);
  for (RelayPeer* viewer : room.viewers) viewer->send(frame);
  ++stats_.relayed;
}

}  // namespace vq::relay
