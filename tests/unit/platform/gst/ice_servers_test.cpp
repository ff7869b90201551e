#include "platform/gst/ice_servers.h"

#include <gtest/gtest.h>

namespace vq::gst {
namespace {

using webrtc::IceServer;

TEST(IceUrlTest, ParsesTheFormsOfStunAndTurnUrls) {
  struct Case {
    const char* url;
    bool ok;
    const char* scheme;
    const char* host;
    int port;
    const char* transport;
  };
  const Case cases[] = {
      {"stun:stun.example.org", true, "stun", "stun.example.org", 3478, ""},
      {"stun:stun.example.org:19302", true, "stun", "stun.example.org", 19302, ""},
      {"STUN:10.0.0.1:3479", true, "stun", "10.0.0.1", 3479, ""},
      {"stun://relay.example.org:3478", true, "stun", "relay.example.org", 3478, ""},
      {"stun:[2001:db8::1]:19302", true, "stun", "[2001:db8::1]", 19302, ""},
      {"stun:[::1]", true, "stun", "[::1]", 3478, ""},
      {"turn:turn.example.org?transport=tcp", true, "turn", "turn.example.org", 3478, "tcp"},
      {"turn:[::1]:3480?transport=UDP", true, "turn", "[::1]", 3480, "udp"},
      {"turns:turn.example.org", true, "turns", "turn.example.org", 5349, ""},
      {"stuns:stun.example.org", false, "", "", 0, ""},
      {"http://example.org", false, "", "", 0, ""},
      {"stun:", false, "", "", 0, ""},
      {"stun:host:", false, "", "", 0, ""},
      {"stun:host:0", false, "", "", 0, ""},
      {"stun:host:65536", false, "", "", 0, ""},
      {"stun:host:12ab", false, "", "", 0, ""},
      {"stun:::1", false, "", "", 0, ""},
      {"stun:[::1", false, "", "", 0, ""},
      {"stun:[::1]x", false, "", "", 0, ""},
      {"stun:host?transport=udp", false, "", "", 0, ""},
      {"turn:user:secret@host:3478", false, "", "", 0, ""},
      {"turn:host?transport=sctp", false, "", "", 0, ""},
      {"turn:host?foo=bar", false, "", "", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto url = parseIceUrl(c.url);
    ASSERT_EQ(url.has_value(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(url->scheme, c.scheme);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->port, c.port);
    EXPECT_EQ(url->transport, c.transport);
  }
}

TEST(IceUrlTest, PercentEncodingKeepsOnlyUnreservedCharacters) {
  EXPECT_EQ(percentEncode("Az09-._~"), "Az09-._~");
  EXPECT_EQ(percentEncode("us:er@x/%?#[] +"), "us%3Aer%40x%2F%25%3F%23%5B%5D%20%2B");
  EXPECT_EQ(percentEncode("\xc3\xa9"), "%C3%A9");
  EXPECT_EQ(percentEncode(""), "");
}

TEST(WebrtcbinIceServersTest, FirstStunUrlAndEveryTurnServerWithEncodedCredentials) {
  std::vector<IceServer> servers = {
      {{"stun:stun.l.google.com:19302"}, std::nullopt, std::nullopt},
      {{"turn:[2001:db8::7]:3478?transport=udp", "turns:turn.example.org"},
       std::string("1700000000:alice"),
       std::string("p@ss/w%rd")},
      {{"stun:second.example.org"}, std::nullopt, std::nullopt},
  };
  auto out = toWebrtcbinIceServers(servers);
  EXPECT_EQ(out.stunServer, "stun://stun.l.google.com:19302");
  ASSERT_EQ(out.turnServers.size(), 2u);
  EXPECT_EQ(out.turnServers[0], "turn://1700000000%3Aalice:p%40ss%2Fw%25rd@[2001:db8::7]:3478?transport=udp");
  EXPECT_EQ(out.turnServers[1], "turns://1700000000%3Aalice:p%40ss%2Fw%25rd@turn.example.org:5349");
  ASSERT_EQ(out.notes.size(), 1u);
  EXPECT_NE(out.notes[0].find("stun:second.example.org:3478"), std::string::npos);
}

TEST(WebrtcbinIceServersTest, SkipsWhatCannotBeUsedWithoutRevealingCredentials) {
  std::vector<IceServer> servers = {
      // Each missing part of the credentials makes the server unusable.
      {{"turn:a.example.org"}, std::string("alice"), std::nullopt},
      {{"turn:b.example.org"}, std::nullopt, std::string("secret-one")},
      // A malformed URL is not echoed: it may carry a credential.
      {{"turn:alice:secret-two@c.example.org"}, std::string("alice"), std::string("secret-three")},
  };
  auto out = toWebrtcbinIceServers(servers);
  EXPECT_FALSE(out.stunServer);
  EXPECT_TRUE(out.turnServers.empty());
  ASSERT_EQ(out.notes.size(), 3u);
  for (const auto& note : out.notes) {
    EXPECT_EQ(note.find("secret"), std::string::npos) << note;
  }
  EXPECT_NE(out.notes[0].find("turn:a.example.org:3478"), std::string::npos);
}

TEST(WebrtcbinIceServersTest, NoServersGiveNothing) {
  auto out = toWebrtcbinIceServers({});
  EXPECT_FALSE(out.stunServer);
  EXPECT_TRUE(out.turnServers.empty());
  EXPECT_TRUE(out.notes.empty());
}

}  // namespace
}  // namespace vq::gst
