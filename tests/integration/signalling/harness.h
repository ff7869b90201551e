#pragma once

// Helpers for the loopback tests: a log capture that can wait for a line, a
// blocking WebSocket client playing the viewer, and a Signaler on its own
// strand playing the host.

#include <utility>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "base/json.h"
#include "base/log.h"
#include "base/serial_queue.h"
#include "platform/net/beast_websocket.h"
#include "signalling/signaler.h"

namespace vq::testing {

using namespace std::chrono_literals;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;

// Collects log lines from every thread.
class LogCapture {
public:
  LogCapture() {
    previous_ = setLogSink([this](std::string_view line) {
      std::lock_guard lock(mu_);
      lines_.emplace_back(line);
      cv_.notify_all();
    });
  }
  ~LogCapture() { setLogSink(previous_); }

  // Waits until a line containing `text` has been logged at or after line
  // number `from`; returns its index or -1 on time-out.
  int waitFor(std::string_view text, std::size_t from = 0, std::chrono::milliseconds timeout = 10s) {
    std::unique_lock lock(mu_);
    int found = -1;
    cv_.wait_for(lock, timeout, [&] {
      for (std::size_t i = from; i < lines_.size(); ++i)
        if (lines_[i].find(text) != std::string::npos) return (found = static_cast<int>(i)), true;
      return false;
    });
    return found;
  }
  std::size_t size() const {
    std::lock_guard lock(mu_);
    return lines_.size();
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mu_);
    return lines_;
  }
  std::string dump() const {
    std::string out;
    for (const auto& l : lines()) out += l + "\n";
    return out;
  }

private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
  LogSink previous_;
};

// A blocking WebSocket client with read time-outs.
class WsClient {
public:
  bool connect(uint16_t port, const std::string& target = "/ws") {
    beast::error_code ec;
    beast::get_lowest_layer(ws_).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
    if (!ec) ws_.handshake("127.0.0.1:" + std::to_string(port), target, ec);
    return !ec;
  }
  bool send(const std::string& text) {
    beast::error_code ec;
    ws_.text(true);
    ws_.write(asio::buffer(text), ec);
    return !ec;
  }
  bool send(const Json& j) { return send(j.dump()); }

  // The next text frame, or nullopt with `error` set (time-out, close, ...).
  std::optional<std::string> read(std::chrono::milliseconds timeout = 5s, std::string* error = nullptr) {
    std::optional<beast::error_code> result;
    ws_.async_read(buffer_, [&](beast::error_code ec, std::size_t) { result = ec; });
    io_.restart();
    io_.run_for(timeout);
    if (!result) {
      beast::get_lowest_layer(ws_).socket().cancel();
      io_.restart();
      io_.run();
      if (error) *error = "timed out";
      return std::nullopt;
    }
    if (*result) {
      if (error) *error = result->message();
      lastError_ = *result;
      return std::nullopt;
    }
    std::string text = beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    return text;
  }
  std::optional<Json> readJson(std::chrono::milliseconds timeout = 5s) {
    auto text = read(timeout);
    if (!text) return std::nullopt;
    return Json::parse(*text, nullptr, false);
  }
  // Reads until a frame whose "type" is `type` arrives.
  std::optional<Json> readType(std::string_view type, std::chrono::milliseconds timeout = 5s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      auto j = readJson(left);
      if (!j) return std::nullopt;
      if (j->is_object() && j->value("type", "") == type) return j;
    }
    return std::nullopt;
  }
  beast::error_code lastError() const { return lastError_; }
  websocket::close_reason closeReason() const { return ws_.reason(); }

private:
  asio::io_context io_;
  websocket::stream<beast::tcp_stream> ws_{io_};
  beast::flat_buffer buffer_;
  beast::error_code lastError_;
};

// One plain HTTP/1.1 request with the target sent exactly as given.
struct HttpReply {
  int status = 0;
  std::string contentType;
  std::string body;
  std::string contentLength;
};
inline HttpReply httpRequest(uint16_t port, http::verb verb, const std::string& target) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  HttpReply reply;
  beast::error_code ec;
  stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
  if (ec) return reply;
  http::request<http::empty_body> req(verb, target, 11);
  req.set(http::field::host, "127.0.0.1");
  http::write(stream, req, ec);
  if (ec) return reply;
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  if (verb == http::verb::head) parser.skip(true);
  http::read(stream, buffer, parser, ec);
  if (ec) return reply;
  auto res = parser.release();
  reply.status = static_cast<int>(res.result_int());
  reply.contentType = std::string(res[http::field::content_type]);
  reply.contentLength = std::string(res[http::field::content_length]);
  reply.body = res.body();
  return reply;
}

class NoAppInfo final : public AppInfo {
public:
  std::optional<std::string> string(std::string_view) const override { return std::nullopt; }
  std::optional<std::string> bundleIdentifier() const override { return std::nullopt; }
};

// The host's side: a Signaler with the Beast client on a strand of its own.
class HostSide {
public:
  explicit HostSide(std::map<std::string, std::string, std::less<>> env) : env_(std::move(env)) {}
  ~HostSide() {
    onStrand([this] { signaler_.reset(); });
  }

  void start(std::string room) {
    onStrand([&] {
      signaler_ = std::make_unique<Signaler>(room, Signaler::Deps{strand_, strand_, sockets_, env_, info_, {}});
      signaler_->onMessage = [this](const Json& m) {
        std::lock_guard lock(mu_);
        messages_.push_back(m);
        cv_.notify_all();
      };
      signaler_->onOpen = [this] {
        std::lock_guard lock(mu_);
        ++opens_;
        cv_.notify_all();
      };
    });
  }

  void send(const Json& message) { signaler_->send(message); }  // from the test thread, as other threads do

  std::optional<Json> waitMessage(std::string_view type, std::chrono::milliseconds timeout = 5s) {
    std::unique_lock lock(mu_);
    std::optional<Json> found;
    cv_.wait_for(lock, timeout, [&] {
      for (auto it = messages_.begin(); it != messages_.end(); ++it) {
        if (getString(*it, "type") == std::optional<std::string>(std::string(type))) {
          found = *it;
          messages_.erase(it);
          return true;
        }
      }
      return false;
    });
    return found;
  }
  bool waitOpens(int n, std::chrono::milliseconds timeout = 10s) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return opens_ >= n; });
  }
  double backoff() {
    double b = 0;
    onStrand([&] { b = signaler_->backoff(); });
    return b;
  }

private:
  template <typename F>
  void onStrand(F f) {
    std::promise<void> done;
    strand_.post([&] {
      f();
      done.set_value();
    });
    done.get_future().wait();
  }

  SerialQueue strand_{"host-strand"};
  BeastWebSocketFactory sockets_;
  MapEnvironment env_;
  NoAppInfo info_;
  std::unique_ptr<Signaler> signaler_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Json> messages_;
  int opens_ = 0;
};

}  // namespace vq::testing
