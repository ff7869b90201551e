#pragma once

// The relay's rooms and routing, without any networking: the server feeds it
// the frames of each peer and it answers through the peers' send and close.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace vq::relay {

// One WebSocket peer as the routing sees it. Both calls only queue work; they
// never call back into the core.
class RelayPeer {
public:
  RelayPeer() = default;
  RelayPeer(const RelayPeer&) = delete;
  RelayPeer& operator=(const RelayPeer&) = delete;
  virtual ~RelayPeer() = default;

  // Queues one text frame.
  virtual void send(std::shared_ptr<const std::string> frame) = 0;
  // Closes the socket once what is queued has gone out. The server then
  // reports the peer through RelayCore::onClosed as usual.
  virtual void close() = 0;
};

struct RelayStats {
  uint64_t joins = 0;
  uint64_t leaves = 0;
  uint64_t refused = 0;    // joins answered with an error
  uint64_t relayed = 0;    // frames forwarded or broadcast (once per frame)
  uint64_t malformed = 0;  // binary frames, text that is not a JSON object, no string "type"
  uint64_t unrouted = 0;   // well-formed frames that go nowhere (unknown type, not joined, no peer)
};

// Compares two secrets in time that does not depend on where they differ.
bool secretsEqual(std::string_view expected, std::string_view given);

// Every call happens on one thread (the server's I/O thread).
class RelayCore {
public:
  struct Options {
    // When non-empty, a join must carry exactly this "token".
    std::string token;
    // Milliseconds since 1970 for the "ts" of chat broadcasts.
    std::function<int64_t()> nowMs;
  };

  explicit RelayCore(Options options);

  void onText(RelayPeer& peer, std::string_view frame);
  void onBinary(RelayPeer& peer);
  // The peer's socket is gone; forget it.
  void onClosed(RelayPeer& peer);

  const RelayStats& stats() const { return stats_; }
  std::size_t roomCount() const { return rooms_.size(); }
  // The room key a text lower-cases to.
  static std::string roomKey(std::string_view room);

private:
  enum class Role { host, viewer };
  struct PeerState {
    std::string room;  // key; empty while not joined
    Role role = Role::viewer;
    std::string from;  // "host", "viewer" or the viewer's name
  };
  struct Room {
    RelayPeer* host = nullptr;
    std::vector<RelayPeer*> viewers;  // in joining order; the last is the newest
  };

  void handleJoin(RelayPeer& peer, PeerState& state, const Json& message);
  void handleChat(PeerState& state, const Json& message);
  void handleReaction(PeerState& state, const Json& message);
  void leave(RelayPeer& peer, PeerState& state, std::string_view why);
  void refuse(RelayPeer& peer, std::string_view reason);
  void broadcast(Room& room, std::shared_ptr<const std::string> frame);

  Options options_;
  std::map<RelayPeer*, PeerState> peers_;
  std::map<std::string, Room, std::less<>> rooms_;
  RelayStats stats_;
};

}  // namespace vq::relay
