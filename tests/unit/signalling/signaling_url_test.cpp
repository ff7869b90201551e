#include "signalling/signaling_url.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "platform/websocket.h"

namespace vq {
namespace {

class InfoDictionary final : public AppInfo {
public:
  explicit InfoDictionary(std::map<std::string, std::string> values) : values_(std::move(values)) {}
  std::optional<std::string> string(std::string_view key) const override {
    auto it = values_.find(std::string(key));
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::string> bundleIdentifier() const override { return std::nullopt; }

private:
  std::map<std::string, std::string> values_;
};

struct UrlCase {
  const char* name;
  std::map<std::string, std::string> info;
  std::map<std::string, std::string, std::less<>> env;
  std::vector<std::string> args;
  const char* expected;  // nullptr: a failure naming SIGNAL_HOST
};

TEST(ResolveSignalingUrl, PicksTheFirstSourceThatGivesAValidUrl) {
  const std::vector<UrlCase> cases = {
      {"nothing configured", {}, {}, {"host"}, "ws://127.0.0.1:8080"},
      {"info key", {{"VELQUARIN_SIGNAL_URL", "wss://relay.example/ws"}},
       {{"SIGNAL_URL", "ws://env.example"}}, {}, "wss://relay.example/ws"},
      {"info key that does not parse", {{"VELQUARIN_SIGNAL_URL", "relay.example"}},
       {{"SIGNAL_URL", "ws://env.example"}}, {}, "ws://env.example"},
      {"info key with another scheme", {{"VELQUARIN_SIGNAL_URL", "https://relay.example"}}, {}, {},
       "ws://127.0.0.1:8080"},
      {"SIGNAL_URL", {}, {{"SIGNAL_URL", "ws://10.0.0.2:9000/ws"}}, {}, "ws://10.0.0.2:9000/ws"},
      {"SIGNAL_URL empty", {}, {{"SIGNAL_URL", ""}}, {"p", "room", "ws://arg.example"}, "ws://arg.example"},
      {"SIGNAL_URL beats SIGNAL_HOST", {}, {{"SIGNAL_URL", "ws://a.example"}, {"SIGNAL_HOST", "b.example"}}, {},
       "ws://a.example"},
      {"SIGNAL_URL not parsing yields to SIGNAL_HOST", {},
       {{"SIGNAL_URL", "a.example:80"}, {"SIGNAL_HOST", "b.example"}}, {}, "ws://b.example:8080"},
      {"SIGNAL_HOST without port", {}, {{"SIGNAL_HOST", "relay.lan"}}, {}, "ws://relay.lan:8080"},
      {"SIGNAL_PORT 9000", {}, {{"SIGNAL_HOST", "relay.lan"}, {"SIGNAL_PORT", "9000"}}, {}, "ws://relay.lan:9000"},
      {"SIGNAL_PORT with plus", {}, {{"SIGNAL_HOST", "relay.lan"}, {"SIGNAL_PORT", "+9000"}}, {},
       "ws://relay.lan:9000"},
      {"SIGNAL_PORT not a number", {}, {{"SIGNAL_HOST", "relay.lan"}, {"SIGNAL_PORT", "90x0"}}, {},
       "ws://relay.lan:8080"},
      {"SIGNAL_PORT empty", {}, {{"SIGNAL_HOST", "relay.lan"}, {"SIGNAL_PORT", ""}}, {}, "ws://relay.lan:8080"},
      {"SIGNAL_TLS 0 selects wss", {}, {{"SIGNAL_HOST", "relay.lan"}, {"SIGNAL_TLS", "0"}}, {},
       "wss://relay.lan:8080"},
      {"SIGNAL_TLS 1", {}, {{"SIGNAL_HOST", "relay.lan"}, {"SIGNAL_TLS", "1"}}, {}, "ws://relay.lan:8080"},
      {"SIGNAL_TLS true", {}, {{"SIGNAL_HOST", "relay.lan"}, {"SIGNAL_TLS", "true"}}, {}, "ws://relay.lan:8080"},
      {"SIGNAL_TLS 00", {}, {{"SIGNAL_HOST", "relay.lan"}, {"SIGNAL_TLS", "00"}}, {}, "ws://relay.lan:8080"},
      {"SIGNAL_HOST as IPv6 literal", {}, {{"SIGNAL_HOST", "[::1]"}, {"SIGNAL_PORT", "9001"}}, {},
       "ws://[::1]:9001"},
      {"SIGNAL_HOST is final: the argument is not consulted", {}, {{"SIGNAL_HOST", "relay.lan"}},
       {"p", "room", "ws://arg.example"}, "ws://relay.lan:8080"},
      {"SIGNAL_HOST empty passes on", {}, {{"SIGNAL_HOST", ""}}, {"p", "room", "ws://arg.example"},
       "ws://arg.example"},
      {"SIGNAL_HOST that does not compose", {}, {{"SIGNAL_HOST", "bad host"}}, {"p", "r", "ws://arg.example"},
       nullptr},
      {"SIGNAL_PORT negative", {}, {{"SIGNAL_HOST", "relay.lan"}, {"SIGNAL_PORT", "-1"}}, {}, nullptr},
      {"SIGNAL_PORT out of range", {}, {{"SIGNAL_HOST", "relay.lan"}, {"SIGNAL_PORT", "70000"}}, {}, nullptr},
      {"argument 2", {}, {}, {"p", "room", "wss://arg.example:8443/x"}, "wss://arg.example:8443/x"},
      {"argument 2 not a URL", {}, {}, {"p", "room", "arg.example"}, "ws://127.0.0.1:8080"},
      {"argument 1 is the room, never the URL", {}, {}, {"p", "ws://room.example"}, "ws://127.0.0.1:8080"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InfoDictionary info(c.info);
    MapEnvironment env(c.env);
    auto result = resolveSignalingUrl(info, env, c.args);
    if (c.expected) {
      ASSERT_TRUE(result.isOk()) << result.error();
      EXPECT_EQ(result.value(), c.expected);
    } else {
      ASSERT_FALSE(result.isOk());
      EXPECT_NE(result.error().find("SIGNAL_HOST"), std::string::npos) << result.error();
    }
  }
}

TEST(ParseWebSocketUrl, SplitsValidUrls) {
  struct Case {
    const char* url;
    bool secure;
    const char* host;
    uint16_t port;
    const char* target;
  };
  const Case cases[] = {
      {"ws://relay", false, "relay", 80, "/"},
      {"wss://relay", true, "relay", 443, "/"},
      {"WSS://Relay.Example:8443/ws?room=a", true, "Relay.Example", 8443, "/ws?room=a"},
      {"ws://127.0.0.1:8080", false, "127.0.0.1", 8080, "/"},
      {"ws://[::1]:9000/ws", false, "::1", 9000, "/ws"},
      {"ws://h?x=1", false, "h", 80, "/?x=1"},
      {"ws://h/a%20b", false, "h", 80, "/a%20b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto url = parseWebSocketUrl(c.url);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->secure, c.secure);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->port, c.port);
    EXPECT_EQ(url->target, c.target);
  }
}

TEST(ParseWebSocketUrl, RejectsWhatIsNotAWebSocketUrl) {
  for (const char* url : {"", "relay", "http://relay", "ws:/relay", "ws://", "ws://:8080", "ws://h:",
                          "ws://h:65536", "ws://h:80x", "ws://user:pw@h", "ws://h/#frag", "ws://h /",
                          "ws://h/a b", "ws://h/%zz", "ws://h/%2", "ws://[::1", "ws://[zz]", "ws://h\n",
                          "ws://h\xc3\xa9"}) {
    EXPECT_FALSE(parseWebSocketUrl(url).has_value()) << url;
  }
}

}  // namespace
}  // namespace vq
