#pragma once

// WebSocket client on Boost.Beast: ws and wss (OpenSSL, certificate chain
// checked against the system trust store and the host name), one I/O thread
// for every connection of the factory.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/websocket.h"

namespace vq {

struct BeastWebSocketOptions {
  // Limit for each step of setting up a connection: name resolution, TCP
  // connect, TLS handshake, WebSocket handshake; also for the closing handshake.
  std::chrono::milliseconds stepTimeout{10'000};
  // Largest frame accepted in either direction. A larger received message is a
  // receive error, a larger one to send a send error.
  std::size_t maxMessageBytes = 16u << 20;
  // A PEM file of certificate authorities trusted besides the system store;
  // empty for none (tests use it for their own authority).
  std::string extraCaFile;
};

class BeastWebSocketFactory final : public WebSocketClientFactory {
public:
  explicit BeastWebSocketFactory(BeastWebSocketOptions options = {});
  // Stops the I/O thread; connections still alive then get no further events.
  ~BeastWebSocketFactory() override;

  std::unique_ptr<WebSocketConnection> connect(const std::string& url, WebSocketDelegate& delegate,
                                               Executor& events) override;

  struct Core;

private:
  std::shared_ptr<Core> core_;
};

}  // namespace vq
