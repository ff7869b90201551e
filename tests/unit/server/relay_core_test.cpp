#include "relay_core.h"

#include <gtest/gtest.h>

#include <set>

#include "base/log.h"

namespace vq::relay {
namespace {

class FakePeer final : public RelayPeer {
public:
  explicit FakePeer(std::string name) : name(std::move(name)) {}
  void send(std::shared_ptr<const std::string> frame) override { frames.push_back(*frame); }
  void close() override { ++closes; }

  Json last() const { return frames.empty() ? Json() : Json::parse(frames.back()); }

  std::string name;
  std::vector<std::string> frames;
  int closes = 0;
};

std::string join(std::string_view room, std::string_view role, std::optional<std::string> name = {},
                 std::optional<std::string> token = {}) {
  Json j{{"type", "join"}, {"room", room}, {"role", role}};
  if (name) j["name"] = *name;
  if (token) j["token"] = *token;
  return j.dump();
}

class RelayCoreTest : public ::testing::Test {
protected:
  RelayCoreTest() {
    previous_ = setLogSink([this](std::string_view line) { logs.emplace_back(line); });
  }
  ~RelayCoreTest() override { setLogSink(previous_); }

  static RelayCore::Options options(std::string token = "") {
    return RelayCore::Options{std::move(token), [] { return int64_t{1'767'225'600'000}; }};
  }

  std::vector<std::string> logs;

private:
  LogSink previous_;
};

TEST_F(RelayCoreTest, RoutesEachMessageTypeToItsPeers) {
  RelayCore core(options());
  FakePeer host("host"), v1("v1"), v2("v2"), other("other");
  core.onText(host, join("team", "host"));
  core.onText(v1, join("team", "viewer", "Ann"));
  core.onText(v2, join("team", "viewer"));
  core.onText(other, join("elsewhere", "viewer"));

  struct Case {
    FakePeer* sender;
    std::string frame;
    std::set<std::string> receivers;
    bool verbatim;  // forwarded as sent, else a broadcast built by the relay
  };
  const std::vector<Case> cases = {
      {&host, R"({"type":"offer","sdp":"v=0"})", {"v2"}, true},
      {&host, R"({"type":"ice","candidate":{"candidate":"c"}})", {"v2"}, true},
      {&v1, R"({"type":"answer","sdp":"v=0"})", {"host"}, true},
      {&v2, R"({"type":"ice","candidate":{}})", {"host"}, true},
      {&v1, R"({"type":"renegotiate"})", {"host"}, true},
      {&v2, R"({"type":"client_prefs","prefs":{"fps":24}})", {"host"}, true},
      {&host, R"({"type":"answer","sdp":"v=0"})", {}, true},
      {&host, R"({"type":"renegotiate"})", {}, true},
      {&v1, R"({"type":"offer","sdp":"v=0"})", {}, true},
      {&v1, R"({"type":"chat_broadcast","from":"host","text":"forged"})", {}, true},
      {&host, R"({"type":"reaction_send","reaction":"clap"})", {}, true},
      {&v1, R"({"type":"reaction_send","reaction":7})", {}, true},
      {&v1, R"({"type":"chat_send","text":7})", {}, true},
      {&host, R"({"type":"chat_send","text":"hi"})", {"host", "v1", "v2"}, false},
      {&v1, R"({"type":"chat_send","text":"hello"})", {"host", "v1", "v2"}, false},
      {&v2, R"({"type":"reaction_send","reaction":"rocket"})", {"host", "v1", "v2"}, false},
  };
  std::vector<FakePeer*> all = {&host, &v1, &v2, &other};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sender->name + " " + c.frame);
    for (auto* p : all) p->frames.clear();
    core.onText(*c.sender, c.frame);
    std::set<std::string> got;
    for (auto* p : all) {
      if (p->frames.empty()) continue;
      got.insert(p->name);
      ASSERT_EQ(p->frames.size(), 1u);
      if (c.verbatim) {
        EXPECT_EQ(p->frames[0], c.frame);
      }
    }
    EXPECT_EQ(got, c.receivers);
  }

  // The broadcasts as built by the relay.
  for (auto* p : all) p->frames.clear();
  core.onText(host, R"({"type":"chat_send","text":"hi"})");
  EXPECT_EQ(v1.last(), (Json{{"type", "chat_broadcast"}, {"from", "host"}, {"text", "hi"}, {"ts", 1767225600000}}));
  core.onText(v1, R"({"type":"chat_send","text":"yo"})");
  EXPECT_EQ(host.last()["from"], "Ann");
  core.onText(v2, R"({"type":"chat_send","text":"yo"})");
  EXPECT_EQ(host.last()["from"], "viewer");
  core.onText(v1, R"({"type":"reaction_send","reaction":"clap"})");
  EXPECT_EQ(v2.last(), (Json{{"type", "reaction_broadcast"}, {"from", "Ann"}, {"reaction", "clap"}}));
  EXPECT_TRUE(other.frames.empty());
}

TEST_F(RelayCoreTest, RoomsAreCaseInsensitiveWithFullLowerCasing) {
  RelayCore core(options());
  FakePeer host("host"), viewer("viewer"), host2("host2"), viewer2("viewer2");
  core.onText(host, join("Team-A", "host"));
  core.onText(viewer, join("TEAM-a", "viewer"));
  core.onText(host2, join("\xC4\xB0stanbul", "host"));     // "İstanbul"
  core.onText(viewer2, join("i\xCC\x87stanbul", "viewer"));  // "i̇stanbul"
  EXPECT_EQ(core.roomCount(), 2u);
  core.onText(host, R"({"type":"offer","sdp":"x"})");
  core.onText(host2, R"({"type":"offer","sdp":"y"})");
  ASSERT_EQ(viewer.frames.size(), 1u);
  ASSERT_EQ(viewer2.frames.size(), 1u);
  EXPECT_EQ(viewer2.last()["sdp"], "y");
  EXPECT_EQ(logs.at(0), "[relay] join room=team-a role=host");
  EXPECT_EQ(logs.at(1), "[relay] join room=team-a role=viewer");
}

TEST_F(RelayCoreTest, NewHostReplacesTheOldOne) {
  RelayCore core(options());
  FakePeer oldHost("old"), newHost("new"), viewer("viewer");
  core.onText(oldHost, join("r", "host"));
  core.onText(viewer, join("r", "viewer"));
  core.onText(newHost, join("R", "host"));
  EXPECT_EQ(oldHost.closes, 1);
  EXPECT_EQ(newHost.closes, 0);

  core.onText(oldHost, R"({"type":"offer","sdp":"stale"})");
  EXPECT_TRUE(viewer.frames.empty());
  // The old socket's close arrives late and must not unseat the new host.
  core.onClosed(oldHost);
  core.onText(viewer, R"({"type":"answer","sdp":"a"})");
  ASSERT_EQ(newHost.frames.size(), 1u);
  EXPECT_TRUE(oldHost.frames.empty());
  EXPECT_EQ(logs, (std::vector<std::string>{"[relay] join room=r role=host", "[relay] join room=r role=viewer",
                                            "[relay] leave room=r role=host (replaced)",
                                            "[relay] join room=r role=host"}));
}

TEST_F(RelayCoreTest, RefusesBadJoinsWithAnErrorAndClose) {
  struct Case {
    std::string serverToken;
    std::string frame;
    std::string reason;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"t0k3n", join("r", "host"), "unauthorized"},
      {"t0k3n", join("r", "host", {}, "t0k3"), "unauthorized"},
      {"t0k3n", join("r", "host", {}, "t0k3N"), "unauthorized"},
      {"t0k3n", join("r", "viewer", {}, "t0k3nn"), "unauthorized"},
      {"t0k3n", R"({"type":"join","room":"r","role":"host","token":5})", "unauthorized"},
      {"t0k3n", join("r", "host", {}, "t0k3n"), ""},
      {"", join("r", "host", {}, "anything"), ""},
      {"", join("r", "admin"), "invalid_role"},
      {"", R"({"type":"join","room":"r"})", "invalid_role"},
      {"", R"({"type":"join","role":"host"})", "invalid_room"},
      {"", join("", "host"), "invalid_room"},
      {"", join(std::string(300, 'a'), "host"), "invalid_room"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame);
    RelayCore core(options(c.serverToken));
    FakePeer peer("p");
    logs.clear();
    core.onText(peer, c.frame);
    if (c.reason.empty()) {
      EXPECT_EQ(peer.closes, 0);
      EXPECT_EQ(core.roomCount(), 1u);
      continue;
    }
    EXPECT_EQ(peer.closes, 1);
    EXPECT_EQ(peer.last(), (Json{{"type", "error"}, {"reason", c.reason}}));
    EXPECT_EQ(core.roomCount(), 0u);
    EXPECT_EQ(core.stats().refused, 1u);
    for (const auto& l : logs) EXPECT_EQ(l.find("t0k3"), std::string::npos) << l;
  }
}

TEST_F(RelayCoreTest, ForgetsPeersAndEmptyRoomsAndCountsJunk) {
  RelayCore core(options());
  FakePeer host("host"), viewer("viewer");
  core.onText(viewer, R"({"type":"answer","sdp":"early"})");  // not joined yet
  core.onText(host, join("r", "host"));
  core.onText(viewer, join("r", "viewer", "host"));  // a viewer cannot pose as the host
  core.onText(viewer, "not json");
  core.onText(viewer, "[1,2]");
  core.onText(viewer, R"({"no":"type"})");
  core.onBinary(viewer);
  core.onText(viewer, R"({"type":"chat_send","text":"x"})");
  EXPECT_EQ(host.last()["from"], "viewer");
  EXPECT_EQ(core.stats().malformed, 4u);
  EXPECT_EQ(core.stats().unrouted, 1u);

  core.onClosed(viewer);
  EXPECT_EQ(core.roomCount(), 1u);
  host.frames.clear();
  core.onText(host, R"({"type":"offer","sdp":"x"})");  // no viewer left
  EXPECT_EQ(core.stats().unrouted, 2u);
  core.onClosed(host);
  EXPECT_EQ(core.roomCount(), 0u);
  EXPECT_EQ(logs.back(), "[relay] leave room=r role=host");
  EXPECT_TRUE(host.frames.empty()) << "the host is told nothing when a viewer leaves";
}

TEST_F(RelayCoreTest, RejoiningMovesThePeer) {
  RelayCore core(options());
  FakePeer host("host"), viewer("viewer");
  core.onText(host, join("b", "host"));
  core.onText(viewer, join("a", "viewer"));
  core.onText(viewer, join("b", "viewer"));
  EXPECT_EQ(core.roomCount(), 1u);
  core.onText(host, R"({"type":"offer","sdp":"x"})");
  EXPECT_EQ(viewer.frames.size(), 1u);
}

TEST(SecretsEqual, ComparesWholeSecrets) {
  EXPECT_TRUE(secretsEqual("abc", "abc"));
  EXPECT_TRUE(secretsEqual("", ""));
  EXPECT_FALSE(secretsEqual("abc", "abd"));
  EXPECT_FALSE(secretsEqual("abc", "ab"));
  EXPECT_FALSE(secretsEqual("abc", "abcd"));
  EXPECT_FALSE(secretsEqual("abc", ""));
  EXPECT_FALSE(secretsEqual("", "a"));
  EXPECT_FALSE(secretsEqual(std::string_view("a\0b", 3), std::string_view("a\0c", 3)));
}

}  // namespace
}  // namespace vq::relay
