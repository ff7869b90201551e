#include "platform/net/beast_websocket.h"

#include <pthread.h>

#include <atomic>
#include <deque>
#include <optional>
#include <thread>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace vq {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

struct BeastWebSocketFactory::Core {
  explicit Core(BeastWebSocketOptions opts)
      : options(std::move(opts)), work(asio::make_work_guard(io)), tls(ssl::context::tls_client) {
    SSL_CTX_set_min_proto_version(tls.native_handle(), TLS1_2_VERSION);
    tls.set_verify_mode(ssl::verify_peer);
    error_code ec;
    tls.set_default_verify_paths(ec);
    if (!options.extraCaFile.empty()) tls.load_verify_file(options.extraCaFile, ec);
    thread = std::thread([this] {
      pthread_setname_np(pthread_self(), "ws-io");
      io.run();
    });
  }

  ~Core() {
    work.reset();
    io.stop();
    if (thread.joinable()) thread.join();
  }

  BeastWebSocketOptions options;
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work;
  ssl::context tls;
  std::thread thread;
};

namespace {

// The delegate side of a connection, shared by the handle and the session.
// Events are posted to the delegate's executor and dropped there once the
// handle is gone (both happen on that executor).
struct EventSink : std::enable_shared_from_this<EventSink> {
  EventSink(WebSocketDelegate& d, Executor& e) : delegate(d), events(e) {}

  template <typename F>
  void post(F f) {
    events.post([self = shared_from_this(), f = std::move(f)]() mutable {
      if (self->alive.load()) f(self->delegate);
    });
  }
  void receiveError(std::string error) {
    post([error = std::move(error)](WebSocketDelegate& d) mutable { d.onReceiveError(std::move(error)); });
  }
  void sendError(std::string error) {
    post([error = std::move(error)](WebSocketDelegate& d) mutable { d.onSendError(std::move(error)); });
  }

  WebSocketDelegate& delegate;
  Executor& events;
  std::atomic<bool> alive{true};
};

class SessionBase {
public:
  virtual ~SessionBase() = default;
  virtual void start() = 0;
  virtual void enqueue(std::string text) = 0;
  virtual void close() = 0;
};

std::string describe(std::string_view stage, const error_code& ec) {
  if (ec == beast::error::timeout) return std::string(stage) + ": timed out";
  return std::string(stage) + ": " + ec.message();
}

bool isIpLiteral(const std::string& host) {
  error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

template <bool Secure>
class Session final : public SessionBase, public std::enable_shared_from_this<Session<Secure>> {
  using Stream = std::conditional_t<Secure, websocket::stream<beast::ssl_stream<beast::tcp_stream>>,
                                    websocket::stream<beast::tcp_stream>>;

public:
  Session(BeastWebSocketFactory::Core& core, WebSocketUrl url, std::shared_ptr<EventSink> sink)
      : core_(core), url_(std::move(url)), sink_(std::move(sink)), resolver_(core.io),
        resolveDeadline_(core.io), ws_(makeStream(core)) {}

  void start() override {
    auto self = this->shared_from_this();
    resolveDeadline_.expires_after(core_.options.stepTimeout);
    resolveDeadline_.async_wait([this, self](const error_code& ec) {
      if (ec) return;  // cancelled: the resolution finished first
      resolveTimedOut_ = true;
      resolver_.cancel();
    });
    resolver_.async_resolve(url_.host, std::to_string(url_.port),
                            [this, self](const error_code& ec, tcp::resolver::results_type results) {
                              resolveDeadline_.cancel();
                              if (ec) {
                                if (resolveTimedOut_) return fail("resolve: timed out");
                                return fail(describe("resolve", ec));
                              }
                              onResolved(results);
                            });
  }

  void enqueue(std::string text) override {
    if (failure_) return sink_->sendError(*failure_);
    if (closing_) return;
    if (text.size() > core_.options.maxMessageBytes) return sink_->sendError("message too large to send");
    queue_.push_back(std::move(text));
    if (open_ && !writing_) writeNext();
  }

  void close() override {
    if (closing_) return;
    closing_ = true;
    queue_.clear();
    if (failure_) return;
    if (open_) {
      auto self = this->shared_from_this();
      ws_.async_close(websocket::close_code::normal, [self](const error_code&) {});
      return;
    }
    // Still setting up: abandon every step under way.
    resolveDeadline_.cancel();
    resolver_.cancel();
    error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

private:
  static Stream makeStream(BeastWebSocketFactory::Core& core) {
    if constexpr (Secure) return Stream(core.io, core.tls);
    else return Stream(core.io);
  }

  void onResolved(const tcp::resolver::results_type& results) {
    if (closing_) return;
    auto self = this->shared_from_this();
    beast::get_lowest_layer(ws_).expires_after(core_.options.stepTimeout);
    beast::get_lowest_layer(ws_).async_connect(
        results, [this, self](const error_code& ec, const tcp::endpoint&) {
          if (closing_) return;
          if (ec) return fail(describe("connect", ec));
          if constexpr (Secure) startTls();
          else startWebSocket();
        });
  }

  void startTls() {
    auto& tlsStream = ws_.next_layer();
    // Server name indication is for names only, never for address literals.
    if (!isIpLiteral(url_.host) && !SSL_set_tlsext_host_name(tlsStream.native_handle(), url_.host.c_str()))
      return fail("tls: cannot set the server name");
    tlsStream.set_verify_mode(ssl::verify_peer);
    tlsStream.set_verify_callback(ssl::host_name_verification(url_.host));
    auto self = this->shared_from_this();
    beast::get_lowest_layer(ws_).expires_after(core_.options.stepTimeout);
    tlsStream.async_handshake(ssl::stream_base::client, [this, self](const error_code& ec) {
      if (closing_) return;
      if (ec) return fail(describe("tls handshake", ec));
      startWebSocket();
    });
  }

  void startWebSocket() {
    // From here on the WebSocket stream keeps its own time limits.
    beast::get_lowest_layer(ws_).expires_never();
    websocket::stream_base::timeout limits{};
    limits.handshake_timeout = core_.options.stepTimeout;
    limits.idle_timeout = websocket::stream_base::none();
    limits.keep_alive_pings = false;
    ws_.set_option(limits);
    ws_.read_message_max(core_.options.maxMessageBytes);
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::request_type& req) { req.set(beast::http::field::user_agent, "velquarin-host"); }));

    std::string hostHeader = url_.host.find(':') != std::string::npos ? "[" + url_.host + "]" : url_.host;
    if (url_.port != (Secure ? 443 : 80)) hostHeader += ":" + std::to_string(url_.port);
    auto self = this->shared_from_this();
    ws_.async_handshake(hostHeader, url_.target, [this, self](const error_code& ec) {
      if (closing_) return;
      if (ec) return fail(describe("websocket handshake", ec));
      open_ = true;
      readNext();
      if (!queue_.empty()) writeNext();
    });
  }

  void readNext() {
    auto self = this->shared_from_this();
    ws_.async_read(buffer_, [this, self](const error_code& ec, std::size_t) {
      if (closing_) return;
      if (ec) {
        if (ec == websocket::error::closed) {
          auto reason = ws_.reason();
          std::string text = "closed by server (code " + std::to_string(reason.code);
          if (!reason.reason.empty()) text += ", " + std::string(reason.reason.c_str());
          return fail(text + ")");
        }
        return fail(describe("read", ec));
      }
      std::string frame = beast::buffers_to_string(buffer_.data());
      buffer_.consume(buffer_.size());
      if (ws_.got_text()) {
        sink_->post([frame = std::move(frame)](WebSocketDelegate& d) mutable { d.onTextFrame(std::move(frame)); });
      } else {
        sink_->post([frame = std::move(frame)](WebSocketDelegate& d) mutable { d.onBinaryFrame(std::move(frame)); });
      }
      readNext();
    });
  }

  void writeNext() {
    writing_ = true;
    ws_.text(true);
    auto self = this->shared_from_this();
    ws_.async_write(asio::buffer(queue_.front()), [this, self](const error_code& ec, std::size_t) {
      writing_ = false;
      if (closing_ || failure_) return;
      if (ec) {
        std::string error = describe("write", ec);
        queue_.pop_front();
        sink_->sendError(error);
        return fail(error);
      }
      queue_.pop_front();
      if (!queue_.empty()) writeNext();
    });
  }

  // The connection is over: one receive error, and a send error for every
  // frame that never went out.
  void fail(std::string error) {
    if (failure_) return;
    failure_ = error;
    open_ = false;
    resolveDeadline_.cancel();
    error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
    sink_->receiveError(error);
    for (std::size_t i = 0; i < queue_.size(); ++i) sink_->sendError(error);
    queue_.clear();
  }

  BeastWebSocketFactory::Core& core_;
  WebSocketUrl url_;
  std::shared_ptr<EventSink> sink_;
  tcp::resolver resolver_;
  asio::steady_timer resolveDeadline_;
  Stream ws_;
  beast::flat_buffer buffer_;
  std::deque<std::string> queue_;
  std::optional<std::string> failure_;
  bool resolveTimedOut_ = false;
  bool open_ = false;
  bool writing_ = false;
  bool closing_ = false;
};

class BeastConnection final : public WebSocketConnection {
public:
  BeastConnection(std::shared_ptr<BeastWebSocketFactory::Core> core, std::shared_ptr<SessionBase> session,
                  std::shared_ptr<EventSink> sink)
      : core_(std::move(core)), session_(std::move(session)), sink_(std::move(sink)) {}

  ~BeastConnection() override {
    sink_->alive.store(false);
    if (session_) asio::post(core_->io, [s = session_] { s->close(); });
  }

  void sendText(std::string text) override {
    if (!session_) {
      sink_->sendError("invalid url");
      return;
    }
    asio::post(core_->io, [s = session_, text = std::move(text)]() mutable { s->enqueue(std::move(text)); });
  }

private:
  std::shared_ptr<BeastWebSocketFactory::Core> core_;
  std::shared_ptr<SessionBase> session_;
  std::shared_ptr<EventSink> sink_;
};

}  // namespace

BeastWebSocketFactory::BeastWebSocketFactory(BeastWebSocketOptions options)
    : core_(std::make_shared<Core>(std::move(options))) {}

BeastWebSocketFactory::~BeastWebSocketFactory() = default;

std::unique_ptr<WebSocketConnection> BeastWebSocketFactory::connect(const std::string& url,
                                                                    WebSocketDelegate& delegate,
                                                                    Executor& events) {
  auto sink = std::make_shared<EventSink>(delegate, events);
  auto parsed = parseWebSocketUrl(url);
  if (!parsed) {
    sink->receiveError("invalid url");
    return std::make_unique<BeastConnection>(core_, nullptr, sink);
  }
  std::shared_ptr<SessionBase> session;
  if (parsed->secure) session = std::make_shared<Session<true>>(*core_, std::move(*parsed), sink);
  else session = std::make_shared<Session<false>>(*core_, std::move(*parsed), sink);
  asio::post(core_->io, [session] { session->start(); });
  return std::make_unique<BeastConnection>(core_, session, sink);
}

}  // namespace vq
