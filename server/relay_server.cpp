#include "relay_server.h"

#include <pthread.h>

#include <deque>
#include <future>
#include <optional>
#include <set>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "base/clock.h"
#include "base/log.h"
#include "static_files.h"

namespace vq::relay {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

class WsSession;
class HttpSession;

struct RelayServer::Impl {
  explicit Impl(RelayServerOptions opts)
      : options(std::move(opts)),
        files(options.viewerDir),
        core(RelayCore::Options{options.token, [] { return systemClock().wallMs(); }}) {}

  void beginStop();
  void finishStop();
  void maybeFinishStop() {
    if (stopping && !finished && wsSessions.empty()) finishStop();
  }
  void accept();

  RelayServerOptions options;
  StaticFiles files;
  RelayCore core;
  // Live sessions (I/O thread). Declared before the io_context so that sessions
  // destroyed with it can still unregister.
  std::set<WsSession*> wsSessions;
  std::set<HttpSession*> httpSessions;
  asio::io_context io;
  tcp::acceptor acceptor{io};
  asio::steady_timer graceTimer{io};
  std::thread thread;
  uint16_t port = 0;
  bool started = false;
  bool stopped = false;
  bool stopping = false;  // I/O thread
  bool finished = false;  // I/O thread
};

// One WebSocket peer: a read loop feeding the core and a bounded write queue.
class WsSession final : public RelayPeer, public std::enable_shared_from_this<WsSession> {
public:
  WsSession(RelayServer::Impl& server, beast::tcp_stream&& stream)
      : server_(server), ws_(std::move(stream)) {
    server_.wsSessions.insert(this);
  }

  ~WsSession() override {
    server_.wsSessions.erase(this);
    server_.maybeFinishStop();
  }

  void accept(http::request<http::empty_body> request) {
    beast::get_lowest_layer(ws_).expires_never();
    auto limits = websocket::stream_base::timeout::suggested(beast::role_type::server);
    limits.handshake_timeout = server_.options.requestTimeout;
    ws_.set_option(limits);
    ws_.read_message_max(server_.options.maxMessageBytes);
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(http::field::server, "velquarin-signal"); }));
    ws_.async_accept(request, [self = shared_from_this()](const error_code& ec) {
      if (ec) return self->finish();
      self->open_ = true;
      self->read();
    });
  }

  void send(std::shared_ptr<const std::string> frame) override {
    if (closed_ || closeRequested_) return;
    if (queue_.size() >= server_.options.maxQueueMessages ||
        queuedBytes_ + frame->size() > server_.options.maxQueueBytes) {
      logLine("[relay] dropping a peer that does not keep up (" + std::to_string(queue_.size()) +
              " frames, " + std::to_string(queuedBytes_) + " bytes queued)");
      return abort();
    }
    queuedBytes_ += frame->size();
    queue_.push_back(std::move(frame));
    if (open_ && !writing_) write();
  }

  void close() override {
    if (closed_ || closeRequested_) return;
    closeRequested_ = true;
    if (open_ && !writing_ && queue_.empty()) closeHandshake(websocket::close_code::normal);
  }

  // The server is stopping: say so and stop writing.
  void shutdown() {
    if (closed_) return;
    if (!open_) return abort();
    queue_.clear();
    queuedBytes_ = 0;
    closeRequested_ = true;
    closeHandshake(websocket::close_code::going_away);
  }

  void abort() {
    if (closed_) return;
    closed_ = true;
    queue_.clear();
    queuedBytes_ = 0;
    error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

private:
  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](const error_code& ec, std::size_t) {
      if (ec) return self->finish();
      if (!self->closed_) {
        if (self->ws_.got_text()) {
          auto data = self->buffer_.data();
          self->server_.core.onText(*self, std::string_view(static_cast<const char*>(data.data()), data.size()));
        } else {
          self->server_.core.onBinary(*self);
        }
      }
      self->buffer_.consume(self->buffer_.size());
      self->read();
    });
  }

  void write() {
    writing_ = true;
    ws_.text(true);
    ws_.async_write(asio::buffer(*queue_.front()), [self = shared_from_this()](const error_code& ec, std::size_t) {
      self->writing_ = false;
      if (self->closed_ || self->queue_.empty()) return;
      if (ec) return self->abort();
      self->queuedBytes_ -= self->queue_.front()->size();
      self->queue_.pop_front();
      if (!self->queue_.empty()) return self->write();
      if (self->closeRequested_) self->closeHandshake(websocket::close_code::normal);
    });
  }

  void closeHandshake(websocket::close_code code) {
    if (closingHandshake_) return;
    closingHandshake_ = true;
    // The read loop sees the end of the handshake (or the time-out) and finishes.
    ws_.async_close(code, [self = shared_from_this()](const error_code&) {});
  }

  // The socket is finished with: the core forgets the peer.
  void finish() {
    if (!reported_) {
      reported_ = true;
      server_.core.onClosed(*this);
    }
    abort();
  }

  RelayServer::Impl& server_;
  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
  std::deque<std::shared_ptr<const std::string>> queue_;
  std::size_t queuedBytes_ = 0;
  bool open_ = false;
  bool writing_ = false;
  bool closeRequested_ = false;
  bool closingHandshake_ = false;
  bool closed_ = false;
  bool reported_ = false;
};

// One HTTP connection: static files, or the upgrade to a WebSocket session.
class HttpSession final : public std::enable_shared_from_this<HttpSession> {
public:
  HttpSession(RelayServer::Impl& server, tcp::socket&& socket) : server_(server), stream_(std::move(socket)) {
    server_.httpSessions.insert(this);
  }
  ~HttpSession() { server_.httpSessions.erase(this); }

  void run() { readRequest(); }

  void abort() {
    aborted_ = true;
    error_code ignored;
    stream_.socket().close(ignored);
  }

private:
  void readRequest() {
    parser_.emplace();
    parser_->header_limit(16 * 1024);
    stream_.expires_after(server_.options.requestTimeout);
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](const error_code& ec, std::size_t) {
      if (ec || self->aborted_) return self->abort();
      self->onRequest(self->parser_->release());
    });
  }

  void onRequest(http::request<http::empty_body> req) {
    std::string_view target(req.target().data(), req.target().size());
    std::string_view path = target.substr(0, target.find('?'));
    if (websocket::is_upgrade(req)) {
      if (path == "/ws" || path == "/") {
        if (server_.stopping) return abort();
        auto ws = std::make_shared<WsSession>(server_, std::move(stream_));
        ws->accept(std::move(req));
        return;
      }
      return respondText(req, http::status::not_found, "not found\n");
    }
    if (req.method() != http::verb::get && req.method() != http::verb::head) {
      return respondText(req, http::status::method_not_allowed, "method not allowed\n");
    }
    if (path == "/ws") return respondText(req, http::status::upgrade_required, "websocket only\n");

    StaticLookup found = server_.files.lookup(target);
    if (found.status == 400) return respondText(req, http::status::bad_request, "bad request\n");
    if (found.status != 200) return respondText(req, http::status::not_found, "not found\n");

    http::file_body::value_type body;
    error_code ec;
    body.open(found.file.c_str(), beast::file_mode::scan, ec);
    if (ec) return respondText(req, http::status::not_found, "not found\n");
    const auto size = body.size();
    if (req.method() == http::verb::head) {
      auto res = std::make_shared<http::response<http::empty_body>>(http::status::ok, req.version());
      decorate(*res, found.contentType, req.keep_alive());
      res->content_length(size);
      return write(res);
    }
    auto res = std::make_shared<http::response<http::file_body>>(
        std::piecewise_construct, std::make_tuple(std::move(body)), std::make_tuple(http::status::ok, req.version()));
    decorate(*res, found.contentType, req.keep_alive());
    res->content_length(size);
    write(res);
  }

  template <typename Response>
  void decorate(Response& res, const std::string& type, bool keepAlive) {
    res.set(http::field::server, "velquarin-signal");
    res.set(http::field::content_type, type);
    res.set(http::field::cache_control, "no-cache");
    res.set("X-Content-Type-Options", "nosniff");
    res.keep_alive(keepAlive);
  }

  void respondText(const http::request<http::empty_body>& req, http::status status, std::string text) {
    auto res = std::make_shared<http::response<http::string_body>>(status, req.version());
    decorate(*res, "text/plain; charset=utf-8", req.keep_alive());
    if (status == http::status::method_not_allowed) res->set(http::field::allow, "GET, HEAD");
    if (req.method() != http::verb::head) res->body() = std::move(text);
    res->prepare_payload();
    if (req.method() == http::verb::head) res->body().clear();
    write(res);
  }

  template <typename Response>
  void write(std::shared_ptr<Response> res) {
    stream_.expires_after(server_.options.requestTimeout);
    http::async_write(stream_, *res, [self = shared_from_this(), res](const error_code& ec, std::size_t) {
      if (ec || self->aborted_ || !res->keep_alive()) {
        error_code ignored;
        self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        return self->abort();
      }
      self->readRequest();
    });
  }

  RelayServer::Impl& server_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> parser_;
  bool aborted_ = false;
};

void RelayServer::Impl::accept() {
  acceptor.async_accept([this](const error_code& ec, tcp::socket socket) {
    if (stopping || !acceptor.is_open()) return;
    if (!ec) {
      error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      std::make_shared<HttpSession>(*this, std::move(socket))->run();
    }
    accept();
  });
}

void RelayServer::Impl::beginStop() {
  if (stopping) return;
  stopping = true;
  error_code ignored;
  acceptor.close(ignored);
  for (HttpSession* s : std::set<HttpSession*>(httpSessions)) s->abort();
  for (WsSession* s : std::set<WsSession*>(wsSessions)) s->shutdown();
  if (wsSessions.empty()) return finishStop();
  graceTimer.expires_after(options.closeGrace);
  graceTimer.async_wait([this](const error_code& ec) {
    if (!ec) finishStop();
  });
}

void RelayServer::Impl::finishStop() {
  if (finished) return;
  finished = true;
  graceTimer.cancel();
  for (HttpSession* s : std::set<HttpSession*>(httpSessions)) s->abort();
  for (WsSession* s : std::set<WsSession*>(wsSessions)) s->abort();
  io.stop();
}

RelayServer::RelayServer(RelayServerOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

RelayServer::~RelayServer() { stop(); }

Result<uint16_t> RelayServer::start() {
  Impl& s = *impl_;
  if (s.started) return Result<uint16_t>::fail("already started");
  error_code ec;
  auto address = asio::ip::make_address(s.options.bind, ec);
  if (ec) return Result<uint16_t>::fail("bad bind address " + s.options.bind + ": " + ec.message());
  tcp::endpoint endpoint(address, s.options.port);
  s.acceptor.open(endpoint.protocol(), ec);
  if (!ec) s.acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) s.acceptor.bind(endpoint, ec);
  if (!ec) s.acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (!ec) s.port = s.acceptor.local_endpoint(ec).port();
  if (ec) {
    error_code ignored;
    s.acceptor.close(ignored);
    return Result<uint16_t>::fail("cannot listen on " + s.options.bind + ":" + std::to_string(s.options.port) +
                                  ": " + ec.message());
  }
  std::string shown = address.is_v6() ? "[" + s.options.bind + "]" : s.options.bind;
  logLine("[relay] listening on " + shown + ":" + std::to_string(s.port));
  if (s.files.available()) logLine("[relay] serving the viewer from " + s.files.root().string());
  else logLine("[relay] no viewer folder; HTTP requests get 404");
  if (!s.options.token.empty()) logLine("[relay] joins need the shared token");

  s.accept();
  s.started = true;
  s.thread = std::thread([&s] {
    pthread_setname_np(pthread_self(), "relay-io");
    s.io.run();
  });
  return Result<uint16_t>::ok(s.port);
}

void RelayServer::stop() {
  Impl& s = *impl_;
  if (!s.started || s.stopped) return;
  s.stopped = true;
  asio::post(s.io, [&s] { s.beginStop(); });
  if (s.thread.joinable()) s.thread.join();
}

uint16_t RelayServer::port() const { return impl_->port; }

RelayStats RelayServer::stats() const {
  Impl& s = *impl_;
  if (!s.started || s.stopped) return s.core.stats();
  std::promise<RelayStats> promise;
  auto future = promise.get_future();
  asio::post(s.io, [&s, &promise] { promise.set_value(s.core.stats()); });
  return future.get();
}

std::size_t RelayServer::roomCount() const {
  Impl& s = *impl_;
  if (!s.started || s.stopped) return s.core.roomCount();
  std::promise<std::size_t> promise;
  auto future = promise.get_future();
  asio::post(s.io, [&s, &promise] { promise.set_value(s.core.roomCount()); });
  return future.get();
}

}  // namespace vq::relay
