// The host's Signaler (with the Beast client) and viewer clients talking
// through a real relay on 127.0.0.1.

#include "harness.h"

#include <filesystem>
#include <fstream>

#include "relay_server.h"

namespace vq::testing {
namespace {

namespace fs = std::filesystem;
using relay::RelayServer;
using relay::RelayServerOptions;

RelayServerOptions relayOptions(uint16_t port = 0) {
  RelayServerOptions o;
  o.bind = "127.0.0.1";
  o.port = port;
  return o;
}

std::map<std::string, std::string, std::less<>> hostEnv(uint16_t port, std::string token = "") {
  std::map<std::string, std::string, std::less<>> env{{"SIGNAL_URL", "ws://127.0.0.1:" + std::to_string(port) + "/ws"}};
  if (!token.empty()) env["SIGNAL_TOKEN"] = token;
  return env;
}

Json viewerJoin(std::string room, std::optional<std::string> name = {}) {
  Json j{{"type", "join"}, {"room", std::move(room)}, {"role", "viewer"}};
  if (name) j["name"] = *name;
  return j;
}

// The relay handles frames in order per socket, so once a chat broadcast of a
// peer's own has come back, its earlier frames (the join) are handled.
void sync(WsClient& client, const std::string& marker) {
  ASSERT_TRUE(client.send(Json{{"type", "chat_send"}, {"text", marker}}));
  for (;;) {
    auto j = client.readType("chat_broadcast");
    ASSERT_TRUE(j) << "no echo of " << marker;
    if ((*j)["text"] == marker) return;
  }
}

TEST(RelayWithSignaler, HostAndViewerNegotiateAndChat) {
  LogCapture logs;
  RelayServer server(relayOptions());
  auto port = server.start();
  ASSERT_TRUE(port.isOk()) << port.error();
  ASSERT_GE(logs.waitFor("[relay] listening on 127.0.0.1:" + std::to_string(port.value())), 0);

  HostSide host(hostEnv(port.value()));
  host.start("Team-A");
  ASSERT_GE(logs.waitFor("[relay] join room=team-a role=host"), 0) << logs.dump();

  WsClient viewer;
  ASSERT_TRUE(viewer.connect(port.value(), "/"));  // the relay also speaks WebSocket on "/"
  ASSERT_TRUE(viewer.send(viewerJoin("TEAM-a", "Ann")));
  sync(viewer, "ready");
  ASSERT_TRUE(host.waitMessage("chat_broadcast"));

  host.send(Json{{"type", "offer"}, {"sdp", "v=0\r\n"}});
  auto offer = viewer.readType("offer");
  ASSERT_TRUE(offer);
  EXPECT_EQ(*offer, (Json{{"type", "offer"}, {"sdp", "v=0\r\n"}}));

  viewer.send(Json{{"type", "answer"}, {"sdp", "answer-sdp"}});
  auto answer = host.waitMessage("answer");
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["sdp"], "answer-sdp");

  host.send(Json{{"type", "chat_send"}, {"text", "hello"}});
  auto chat = viewer.readType("chat_broadcast");
  ASSERT_TRUE(chat);
  EXPECT_EQ((*chat)["from"], "host");
  EXPECT_EQ((*chat)["text"], "hello");
  EXPECT_TRUE((*chat)["ts"].is_number_integer());
  auto own = host.waitMessage("chat_broadcast");
  ASSERT_TRUE(own) << "the sender gets its own broadcast";

  viewer.send(Json{{"type", "reaction_send"}, {"reaction", "rocket"}});
  auto reaction = host.waitMessage("reaction_broadcast");
  ASSERT_TRUE(reaction);
  EXPECT_EQ(*reaction, (Json{{"type", "reaction_broadcast"}, {"from", "Ann"}, {"reaction", "rocket"}}));
}

TEST(RelayWithSignaler, HostRejoinsAfterTheRelayRestarts) {
  LogCapture logs;
  auto first = std::make_unique<RelayServer>(relayOptions());
  auto port = first->start();
  ASSERT_TRUE(port.isOk()) << port.error();

  HostSide host(hostEnv(port.value()));
  host.start("Team-A");
  ASSERT_GE(logs.waitFor("[relay] join room=team-a role=host"), 0) << logs.dump();

  const std::vector<std::string> delays = {"0.5", "1.0"};
  for (std::size_t round = 0; round < delays.size(); ++round) {
    SCOPED_TRACE(round);
    std::size_t mark = logs.size();
    first->stop();
    first.reset();
    // A fresh relay on the same port; the host finds it on its own.
    first = std::make_unique<RelayServer>(relayOptions(port.value()));
    auto again = first->start();
    ASSERT_TRUE(again.isOk()) << again.error();

    int recv = logs.waitFor("[ws] recv error: ", mark);
    ASSERT_GE(recv, 0) << logs.dump();
    EXPECT_GE(logs.waitFor("[ws] reconnect in " + delays[round] + "s", mark), recv);
    ASSERT_GE(logs.waitFor("[relay] join room=team-a role=host", mark), 0) << logs.dump();
    ASSERT_TRUE(host.waitOpens(static_cast<int>(round + 1)));
  }
  EXPECT_EQ(host.backoff(), 2.0);

  // The new connection carries traffic.
  WsClient viewer;
  ASSERT_TRUE(viewer.connect(port.value()));
  viewer.send(viewerJoin("team-a"));
  sync(viewer, "ready");
  host.send(Json{{"type", "offer"}, {"sdp", "fresh"}});
  auto offer = viewer.readType("offer");
  ASSERT_TRUE(offer);
  EXPECT_EQ((*offer)["sdp"], "fresh");
}

TEST(RelayWithSignaler, TokenIsRequiredWhenTheRelayHasOne) {
  LogCapture logs;
  auto options = relayOptions();
  options.token = "s3cret-token";
  RelayServer server(options);
  auto port = server.start();
  ASSERT_TRUE(port.isOk()) << port.error();

  for (const Json& join : {viewerJoin("r"), Json{{"type", "join"}, {"room", "r"}, {"role", "host"}, {"token", "s3cret"}}}) {
    SCOPED_TRACE(join.dump());
    WsClient intruder;
    ASSERT_TRUE(intruder.connect(port.value()));
    intruder.send(join);
    auto reply = intruder.readJson();
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, (Json{{"type", "error"}, {"reason", "unauthorized"}}));
    std::string error;
    EXPECT_FALSE(intruder.read(5s, &error)) << "the socket must be closed";
    EXPECT_NE(error, "timed out");
  }

  HostSide host(hostEnv(port.value(), "s3cret-token"));
  host.start("r");
  ASSERT_GE(logs.waitFor("[relay] join room=r role=host"), 0) << logs.dump();
  for (const auto& line : logs.lines()) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
}

TEST(RelayWithSignaler, OversizedFrameClosesOnlyThatSocket) {
  RelayServer server(relayOptions());
  auto port = server.start();
  ASSERT_TRUE(port.isOk()) << port.error();

  WsClient host, good, bad;
  ASSERT_TRUE(host.connect(port.value()));
  host.send(Json{{"type", "join"}, {"room", "r"}, {"role", "host"}});
  sync(host, "host-ready");
  ASSERT_TRUE(good.connect(port.value()));
  good.send(viewerJoin("r"));
  sync(good, "good-ready");
  ASSERT_TRUE(bad.connect(port.value()));
  bad.send(viewerJoin("r"));
  sync(bad, "bad-ready");

  std::string huge = Json{{"type", "answer"}, {"sdp", std::string((16u << 20) + 16, 'x')}}.dump();
  bad.send(huge);  // may fail part-way: the relay gives up on the frame
  std::string error;
  for (int i = 0; i < 10 && bad.read(5s, &error); ++i) {
  }
  EXPECT_NE(error, "timed out") << "the oversized sender stays connected";

  good.send(Json{{"type", "answer"}, {"sdp", "small"}});
  auto answer = host.readType("answer");
  ASSERT_TRUE(answer) << "the host lost its connection too";
  EXPECT_EQ((*answer)["sdp"], "small");
  EXPECT_EQ(server.roomCount(), 1u);
}

TEST(RelayWithSignaler, PeerThatDoesNotReadIsDropped) {
  LogCapture logs;
  auto options = relayOptions();
  options.maxQueueMessages = 16;
  options.maxQueueBytes = 1u << 20;
  RelayServer server(options);
  auto port = server.start();
  ASSERT_TRUE(port.isOk()) << port.error();

  WsClient host, sleeper;
  ASSERT_TRUE(host.connect(port.value()));
  host.send(Json{{"type", "join"}, {"room", "r"}, {"role", "host"}});
  sync(host, "host-ready");
  ASSERT_TRUE(sleeper.connect(port.value()));
  sleeper.send(viewerJoin("r"));
  sync(sleeper, "sleeper-ready");

  // Far more than the socket buffers hold: the relay's queue for the viewer
  // fills up while the viewer reads nothing.
  std::string offer = Json{{"type", "offer"}, {"sdp", std::string(256u << 10, 's')}}.dump();
  for (int i = 0; i < 100 && logs.waitFor("[relay] dropping a peer", 0, 0ms) < 0; ++i) ASSERT_TRUE(host.send(offer));
  ASSERT_GE(logs.waitFor("[relay] dropping a peer"), 0) << logs.dump();
  ASSERT_GE(logs.waitFor("[relay] leave room=r role=viewer"), 0);
  sync(host, "host-still-here");
  EXPECT_EQ(server.roomCount(), 1u);
}

TEST(RelayWithSignaler, ServesTheViewerFolderAndNothingOutsideIt) {
  fs::path base = fs::temp_directory_path() / ("vq-relay-files-" + std::to_string(::getpid()));
  fs::remove_all(base);
  fs::create_directories(base / "viewer");
  fs::create_directories(base / "private");
  std::ofstream(base / "viewer" / "index.html") << "<!doctype html><title>viewer</title>";
  std::ofstream(base / "viewer" / "app.mjs") << "export {};";
  std::ofstream(base / "private" / "secret.txt") << "top secret";
  fs::create_directory_symlink(base / "private", base / "viewer" / "link");

  auto options = relayOptions();
  options.viewerDir = base / "viewer";
  RelayServer server(options);
  auto port = server.start();
  ASSERT_TRUE(port.isOk()) << port.error();

  struct Case {
    http::verb verb;
    const char* target;
    int status;
    const char* type;
  };
  const Case cases[] = {
      {http::verb::get, "/", 200, "text/html; charset=utf-8"},
      {http::verb::get, "/app.mjs", 200, "text/javascript; charset=utf-8"},
      {http::verb::head, "/index.html", 200, "text/html; charset=utf-8"},
      {http::verb::get, "/../private/secret.txt", 404, nullptr},
      {http::verb::get, "/%2e%2e/private/secret.txt", 404, nullptr},
      {http::verb::get, "/%2e%2e%2fprivate%2fsecret.txt", 404, nullptr},
      {http::verb::get, "/link/secret.txt", 404, nullptr},
      {http::verb::get, "/nope.js", 404, nullptr},
      {http::verb::post, "/", 405, nullptr},
      {http::verb::get, "/ws", 426, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    HttpReply reply = httpRequest(port.value(), c.verb, c.target);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body.find("top secret"), std::string::npos);
    if (c.type) {
      EXPECT_EQ(reply.contentType, c.type);
    }
  }
  HttpReply head = httpRequest(port.value(), http::verb::head, "/index.html");
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(head.contentLength, "36");
  EXPECT_EQ(httpRequest(port.value(), http::verb::get, "/").body, "<!doctype html><title>viewer</title>");
  server.stop();
  fs::remove_all(base);
}

}  // namespace
}  // namespace vq::testing
