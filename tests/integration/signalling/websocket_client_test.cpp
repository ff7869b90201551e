// The Beast WebSocket client against small WebSocket servers of the test's
// own on 127.0.0.1: ordering, TLS verification, frame limits, time-outs.

#include "harness.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <thread>

namespace vq::testing {
namespace {

namespace ssl = boost::asio::ssl;
using asio::use_awaitable;

// --- a certificate authority and a "localhost" server certificate ---------

struct Pki {
  std::string caPem, certPem, keyPem;
};

std::string pem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  return out;
}

std::string pem(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  return out;
}

X509* makeCert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuerKey, long serial,
               const std::vector<std::pair<int, const char*>>& extensions) {
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  X509_set_issuer_name(cert, X509_get_subject_name(issuer ? issuer : cert));
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
  for (const auto& [nid, value] : extensions) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
  }
  X509_sign(cert, issuerKey, EVP_sha256());
  return cert;
}

Pki makePki() {
  EVP_PKEY* caKey = EVP_EC_gen("P-256");
  X509* ca = makeCert(caKey, "Velquarin Test CA", nullptr, caKey, 1,
                      {{NID_basic_constraints, "critical,CA:TRUE"},
                       {NID_key_usage, "critical,keyCertSign,cRLSign"},
                       {NID_subject_key_identifier, "hash"}});
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = makeCert(key, "localhost", ca, caKey, 2,
                        {{NID_basic_constraints, "critical,CA:FALSE"},
                         {NID_subject_alt_name, "DNS:localhost"},
                         {NID_ext_key_usage, "serverAuth"}});
  Pki pki{pem(ca), pem(cert), pem(key)};
  X509_free(cert);
  X509_free(ca);
  EVP_PKEY_free(key);
  EVP_PKEY_free(caKey);
  return pki;
}

// --- a scripted WebSocket server -------------------------------------------

enum class Behaviour {
  echo,     // echoes text; answers "binary please" with a binary frame
  big,      // sends a frame of exactly the limit, then one byte more
  silent,   // accepts TCP and never answers the handshake
};

constexpr std::size_t kLimit = 16u << 20;

class TestServer {
public:
  explicit TestServer(Behaviour behaviour, const Pki* pki = nullptr)
      : behaviour_(behaviour), tls_(ssl::context::tls_server) {
    if (pki) {
      secure_ = true;
      tls_.use_certificate_chain(asio::buffer(pki->certPem));
      tls_.use_private_key(asio::buffer(pki->keyPem), ssl::context::pem);
    }
    acceptor_.open(tcp::v4());
    acceptor_.bind(tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    asio::co_spawn(io_, acceptLoop(), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~TestServer() {
    io_.stop();
    thread_.join();
  }
  uint16_t port() const { return port_; }

  // The close code the client sent, once it has closed (0 on time-out).
  int waitCloseCode(std::chrono::milliseconds timeout = 5s) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, timeout, [&] { return closeCode_ != 0; });
    return closeCode_;
  }

private:
  asio::awaitable<void> acceptLoop() {
    for (;;) {
      tcp::socket socket = co_await acceptor_.async_accept(use_awaitable);
      asio::co_spawn(io_, session(std::move(socket)), asio::detached);
    }
  }

  asio::awaitable<void> session(tcp::socket socket) {
    try {
      if (behaviour_ == Behaviour::silent) {
        asio::steady_timer wait(io_, std::chrono::hours(1));
        co_await wait.async_wait(use_awaitable);
      } else if (secure_) {
        websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws(std::move(socket), tls_);
        co_await ws.next_layer().async_handshake(ssl::stream_base::server, use_awaitable);
        co_await run(ws);
      } else {
        websocket::stream<beast::tcp_stream> ws(std::move(socket));
        co_await run(ws);
      }
    } catch (const std::exception&) {
      // The client went away or failed its handshake: nothing to record.
    }
  }

  template <typename Ws>
  asio::awaitable<void> run(Ws& ws) {
    co_await ws.async_accept(use_awaitable);
    ws.read_message_max(64u << 20);
    if (behaviour_ == Behaviour::big) {
      ws.text(true);
      std::string frame(kLimit, 'a');
      co_await ws.async_write(asio::buffer(frame), use_awaitable);
      frame.push_back('a');
      co_await ws.async_write(asio::buffer(frame), use_awaitable);
    }
    beast::flat_buffer buffer;
    for (;;) {
      beast::error_code ec;
      co_await ws.async_read(buffer, asio::redirect_error(use_awaitable, ec));
      if (ec) {
        std::lock_guard lock(mu_);
        closeCode_ = ec == websocket::error::closed ? ws.reason().code : -1;
        cv_.notify_all();
        co_return;
      }
      std::string text = beast::buffers_to_string(buffer.data());
      buffer.consume(buffer.size());
      if (text == "binary please") {
        ws.binary(true);
        std::string bytes("\x00\x01\x02", 3);
        co_await ws.async_write(asio::buffer(bytes), use_awaitable);
      } else {
        ws.text(true);
        co_await ws.async_write(asio::buffer(text), use_awaitable);
      }
    }
  }

  Behaviour behaviour_;
  bool secure_ = false;
  ssl::context tls_;
  asio::io_context io_;
  tcp::acceptor acceptor_{io_};
  uint16_t port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  int closeCode_ = 0;
};

// --- the client side --------------------------------------------------------

struct Event {
  std::string kind;  // text, binary, recv-error, send-error
  std::string data;
};

class Recorder final : public WebSocketDelegate {
public:
  void onTextFrame(std::string text) override { add({"text", std::move(text)}); }
  void onBinaryFrame(std::string data) override { add({"binary", std::move(data)}); }
  void onReceiveError(std::string error) override { add({"recv-error", std::move(error)}); }
  void onSendError(std::string error) override { add({"send-error", std::move(error)}); }

  // Waits until `n` events have arrived; returns them all.
  std::vector<Event> wait(std::size_t n, std::chrono::milliseconds timeout = 10s) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, timeout, [&] { return events_.size() >= n; });
    return events_;
  }

private:
  void add(Event e) {
    std::lock_guard lock(mu_);
    events_.push_back(std::move(e));
    cv_.notify_all();
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Event> events_;
};

class ClientTest : public ::testing::Test {
protected:
  ~ClientTest() override { drop(); }

  void open(BeastWebSocketFactory& factory, const std::string& url) { connection = factory.connect(url, recorder, events); }
  // Connections are destroyed on their events' executor.
  void drop() {
    std::promise<void> done;
    events.post([&] {
      connection.reset();
      done.set_value();
    });
    done.get_future().wait();
  }

  SerialQueue events{"ws-events"};
  Recorder recorder;
  std::unique_ptr<WebSocketConnection> connection;
};

std::string url(bool secure, const std::string& host, uint16_t port) {
  return std::string(secure ? "wss" : "ws") + "://" + host + ":" + std::to_string(port) + "/ws";
}

TEST_F(ClientTest, HoldsFramesUntilOpenAndKeepsTheirOrder) {
  TestServer server(Behaviour::echo);
  BeastWebSocketFactory factory;
  open(factory, url(false, "127.0.0.1", server.port()));
  for (const char* text : {"one", "two", "three", "binary please"}) connection->sendText(text);
  auto events = recorder.wait(4);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].data, "one");
  EXPECT_EQ(events[1].data, "two");
  EXPECT_EQ(events[2].data, "three");
  EXPECT_EQ(events[3].kind, "binary");
  EXPECT_EQ(events[3].data, std::string("\x00\x01\x02", 3));

  drop();
  EXPECT_EQ(server.waitCloseCode(), 1000) << "dropping the connection closes it politely";
  EXPECT_EQ(recorder.wait(5, 200ms).size(), 4u) << "no events after the connection is gone";
}

TEST_F(ClientTest, TlsChecksTheChainAndTheHostName) {
  const Pki pki = makePki();
  std::string caFile = (std::filesystem::temp_directory_path() / ("vq-test-ca-" + std::to_string(::getpid()) + ".pem")).string();
  std::ofstream(caFile) << pki.caPem;
  struct Case {
    const char* name;
    bool trustTestCa;
    const char* host;
    bool works;
  };
  const Case cases[] = {
      {"unknown authority", false, "localhost", false},
      {"trusted authority, matching name", true, "localhost", true},
      {"trusted authority, address not in the certificate", true, "127.0.0.1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server(Behaviour::echo, &pki);
    BeastWebSocketOptions options;
    if (c.trustTestCa) options.extraCaFile = caFile;
    BeastWebSocketFactory factory(options);
    Recorder recorder;
    auto conn = factory.connect(url(true, c.host, server.port()), recorder, events);
    conn->sendText("over tls");
    auto got = recorder.wait(c.works ? 1 : 2);
    ASSERT_FALSE(got.empty());
    if (c.works) {
      EXPECT_EQ(got[0].kind, "text");
      EXPECT_EQ(got[0].data, "over tls");
    } else {
      EXPECT_EQ(got[0].kind, "recv-error");
      EXPECT_NE(got[0].data.find("tls handshake: "), std::string::npos) << got[0].data;
      EXPECT_NE(got[0].data.find("certificate verify failed"), std::string::npos) << got[0].data;
      ASSERT_EQ(got.size(), 2u);
      EXPECT_EQ(got[1].kind, "send-error") << "the frame that never went out is reported";
    }
    std::promise<void> done;
    events.post([&] {
      conn.reset();
      done.set_value();
    });
    done.get_future().wait();
  }
  std::filesystem::remove(caFile);
}

TEST_F(ClientTest, FrameOverTheLimitIsAReceiveError) {
  TestServer server(Behaviour::big);
  BeastWebSocketFactory factory;
  open(factory, url(false, "127.0.0.1", server.port()));
  auto events = recorder.wait(2, 20s);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, "text");
  EXPECT_EQ(events[0].data.size(), kLimit) << "a frame of exactly the limit is fine";
  EXPECT_EQ(events[1].kind, "recv-error");
  EXPECT_EQ(events[1].data.rfind("read: ", 0), 0u) << events[1].data;
}

TEST_F(ClientTest, FrameOverTheLimitIsNotSent) {
  TestServer server(Behaviour::echo);
  BeastWebSocketFactory factory;
  open(factory, url(false, "127.0.0.1", server.port()));
  connection->sendText(std::string(kLimit + 1, 'b'));
  connection->sendText("after");
  auto events = recorder.wait(2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, "send-error");
  EXPECT_EQ(events[1].data, "after");
}

TEST_F(ClientTest, DeadServerTimesOutInsteadOfHanging) {
  TestServer server(Behaviour::silent);
  BeastWebSocketOptions options;
  options.stepTimeout = 300ms;
  BeastWebSocketFactory factory(options);
  auto started = std::chrono::steady_clock::now();
  open(factory, url(false, "127.0.0.1", server.port()));
  connection->sendText("join");
  auto events = recorder.wait(2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, "recv-error");
  EXPECT_EQ(events[0].data, "websocket handshake: timed out");
  EXPECT_EQ(events[1].kind, "send-error");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST_F(ClientTest, RefusedAndInvalidUrlsFailOnce) {
  uint16_t closedPort;
  {
    asio::io_context io;
    tcp::acceptor probe(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    closedPort = probe.local_endpoint().port();
  }
  BeastWebSocketFactory factory;
  for (const std::string& target : {url(false, "127.0.0.1", closedPort), std::string("http://nope")}) {
    SCOPED_TRACE(target);
    Recorder recorder;
    auto conn = factory.connect(target, recorder, events);
    auto first = recorder.wait(1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].kind, "recv-error");
    conn->sendText("late");
    auto all = recorder.wait(2);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].kind, "send-error") << "sending on a failed connection reports an error";
    EXPECT_EQ(recorder.wait(3, 200ms).size(), 2u) << "one receive error only";
    std::promise<void> done;
    events.post([&] {
      conn.reset();
      done.set_value();
    });
    done.get_future().wait();
  }
}

}  // namespace
}  // namespace vq::testing
