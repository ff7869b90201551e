#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "platform/websocket.h"

namespace vq::testing {

// One connection made by FakeWebSocketFactory. It records the frames sent on
// it and lets the test script what arrives. Scripted events are posted to the
// connection's executor, as the real adapter does, and are dropped once the
// connection object has been destroyed.
class FakeWebSocket {
public:
  const std::string& url() const { return url_; }
  const std::vector<std::string>& sent() const { return sent_; }
  // The sent frames parsed as JSON (a frame that does not parse becomes null).
  std::vector<Json> sentJson() const;
  bool destroyed() const { return destroyed_; }

  void receiveText(std::string text);
  void receiveBinary(std::string data);
  void failReceive(std::string error);
  void failSend(std::string error);

private:
  friend class FakeWebSocketFactory;
  friend class FakeWebSocketConnection;
  std::string url_;
  WebSocketDelegate* delegate_ = nullptr;
  Executor* events_ = nullptr;
  std::vector<std::string> sent_;
  bool destroyed_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  template <typename F>
  void deliver(F f);
};

class FakeWebSocketFactory final : public WebSocketClientFactory {
public:
  std::unique_ptr<WebSocketConnection> connect(const std::string& url, WebSocketDelegate& delegate,
                                               Executor& events) override;

  // Every connection made, oldest first.
  const std::vector<std::shared_ptr<FakeWebSocket>>& connections() const { return connections_; }
  FakeWebSocket& last() const { return *connections_.back(); }

private:
  std::vector<std::shared_ptr<FakeWebSocket>> connections_;
};

}  // namespace vq::testing
