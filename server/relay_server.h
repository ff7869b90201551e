#pragma once

// velquarin-signal's network side: one listening socket, WebSocket peers on
// "/ws" and "/", and the viewer's files over plain HTTP. Everything runs on
// one I/O thread owned by the server.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "base/result.h"
#include "relay_core.h"

namespace vq::relay {

struct RelayServerOptions {
  std::string bind = "127.0.0.1";
  uint16_t port = 8080;  // 0 picks a free port
  std::filesystem::path viewerDir;
  std::string token;  // when non-empty, joins must carry it
  std::size_t maxMessageBytes = 16u << 20;
  // A peer whose unsent frames exceed either bound is disconnected.
  std::size_t maxQueueBytes = 32u << 20;
  std::size_t maxQueueMessages = 1024;
  // Limit for an HTTP request to arrive, and for WebSocket handshakes.
  std::chrono::milliseconds requestTimeout{30'000};
  // How long stop() waits for peers to finish their closing handshake.
  std::chrono::milliseconds closeGrace{500};
};

class RelayServer {
public:
  explicit RelayServer(RelayServerOptions options);
  // Stops the server if it still runs.
  ~RelayServer();
  RelayServer(const RelayServer&) = delete;
  RelayServer& operator=(const RelayServer&) = delete;

  // Binds, listens, logs "[relay] listening on {address}:{port}" and starts the
  // I/O thread. Returns the port listened on, or why binding failed.
  Result<uint16_t> start();
  // Stops accepting, closes every peer (WebSocket close "going away"), and
  // joins the I/O thread. Every socket is closed when it returns. Idempotent.
  void stop();

  uint16_t port() const;
  // A snapshot of the counters, taken on the I/O thread (do not call from it).
  RelayStats stats() const;
  std::size_t roomCount() const;

  struct Impl;

private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vq::relay
