#include "fakes/fake_websocket.h"

#include "base/json.h"

namespace vq::testing {

class FakeWebSocketConnection final : public WebSocketConnection {
public:
  explicit FakeWebSocketConnection(std::shared_ptr<FakeWebSocket> socket) : socket_(std::move(socket)) {}
  ~FakeWebSocketConnection() override {
    socket_->destroyed_ = true;
    *socket_->alive_ = false;
    socket_->delegate_ = nullptr;
  }
  void sendText(std::string text) override { socket_->sent_.push_back(std::move(text)); }

private:
  std::shared_ptr<FakeWebSocket> socket_;
};

std::vector<Json> FakeWebSocket::sentJson() const {
  std::vector<Json> out;
  for (const auto& frame : sent_) out.push_back(Json::parse(frame, nullptr, false, false));
  for (auto& j : out)
    if (j.is_discarded()) j = nullptr;
  return out;
}

template <typename F>
void FakeWebSocket::deliver(F f) {
  std::weak_ptr<bool> alive = alive_;
  WebSocketDelegate* delegate = delegate_;
  if (!events_) return;
  events_->post([alive, delegate, f = std::move(f)]() mutable {
    auto flag = alive.lock();
    if (flag && *flag && delegate) f(*delegate);
  });
}

void FakeWebSocket::receiveText(std::string text) {
  deliver([text = std::move(text)](WebSocketDelegate& d) mutable { d.onTextFrame(std::move(text)); });
}

void FakeWebSocket::receiveBinary(std::string data) {
  deliver([data = std::move(data)](WebSocketDelegate& d) mutable { d.onBinaryFrame(std::move(data)); });
}

void FakeWebSocket::failReceive(std::string error) {
  deliver([error = std::move(error)](WebSocketDelegate& d) mutable { d.onReceiveError(std::move(error)); });
}

void FakeWebSocket::failSend(std::string error) {
  deliver([error = std::move(error)](WebSocketDelegate& d) mutable { d.onSendError(std::move(error)); });
}

std::unique_ptr<WebSocketConnection> FakeWebSocketFactory::connect(const std::string& url,
                                                                   WebSocketDelegate& delegate,
                                                                   Executor& events) {
  auto socket = std::make_shared<FakeWebSocket>();
  socket->url_ = url;
  socket->delegate_ = &delegate;
  socket->events_ = &events;
  connections_.push_back(socket);
  return std::make_unique<FakeWebSocketConnection>(std::move(socket));
}

}  // namespace vq::testing
