#pragma once

// The WebSocket client port: one connection to a ws:// or wss:// URL carrying
// text frames out and text or binary frames in.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/executor.h"

namespace vq {

// Events of one connection. They arrive on the executor given to
// WebSocketClientFactory::connect, one at a time, in the order they happened,
// and never after the connection object has been destroyed.
class WebSocketDelegate {
public:
  WebSocketDelegate() = default;
  WebSocketDelegate(const WebSocketDelegate&) = delete;
  WebSocketDelegate& operator=(const WebSocketDelegate&) = delete;
  virtual ~WebSocketDelegate() = default;

  // A complete text frame (UTF-8 as the peer sent it; not validated here).
  virtual void onTextFrame(std::string text) = 0;
  // A complete binary frame.
  virtual void onBinaryFrame(std::string data) = 0;
  // Receiving failed: the connection could not be set up (resolve, connect,
  // TLS, handshake, time-out), the peer closed it, or a frame was too large.
  // Delivered at most once; no frame follows it.
  virtual void onReceiveError(std::string error) = 0;
  // A frame given to sendText could not be sent. Sending on a connection that
  // has failed reports this error too. Independent of onReceiveError.
  virtual void onSendError(std::string error) = 0;
};

class WebSocketConnection {
public:
  WebSocketConnection() = default;
  WebSocketConnection(const WebSocketConnection&) = delete;
  WebSocketConnection& operator=(const WebSocketConnection&) = delete;
  // Closes the connection (politely when it is open) and stops its events.
  // Call it on the delegate's executor; the delegate may go away right after.
  virtual ~WebSocketConnection() = default;

  // Queues one text frame. Frames given before the socket is open are held and
  // sent, in order, as soon as the handshake has completed. Any thread.
  virtual void sendText(std::string text) = 0;
};

class WebSocketClientFactory {
public:
  WebSocketClientFactory() = default;
  WebSocketClientFactory(const WebSocketClientFactory&) = delete;
  WebSocketClientFactory& operator=(const WebSocketClientFactory&) = delete;
  virtual ~WebSocketClientFactory() = default;

  // Starts connecting to `url` at once and returns the connection. `delegate`
  // must outlive the returned object; its events are posted to `events`. A URL
  // that does not parse yields a connection whose first event is
  // onReceiveError. The factory outlives every connection it made.
  virtual std::unique_ptr<WebSocketConnection> connect(const std::string& url,
                                                       WebSocketDelegate& delegate,
                                                       Executor& events) = 0;
};

// A ws:// or wss:// URL split into what a client needs to connect.
struct WebSocketUrl {
  bool secure = false;  // wss
  std::string host;     // without brackets for an IPv6 literal
  uint16_t port = 0;    // the explicit port, else 80 (ws) or 443 (wss)
  std::string target;   // path and query, "/" when the URL has none
};

// Parses an absolute URL with the scheme ws or wss (any letter case), a
// non-empty host (a registered name, an IPv4 address, or an IPv6 literal in
// brackets), an optional port of at most 65535, and an optional path and
// query. Rejected: anything else, user information ("user@"), fragments,
// spaces, control and non-ASCII characters.
std::optional<WebSocketUrl> parseWebSocketUrl(std::string_view url);

}  // namespace vq
