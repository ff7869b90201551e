#include "signalling/signaler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/log.h"
#include "fakes/fake_websocket.h"
#include "fakes/manual_executor.h"

namespace vq {
namespace {

using namespace std::chrono_literals;
using testing::FakeWebSocketFactory;
using testing::ManualClock;
using testing::ManualExecutor;

class NoInfo final : public AppInfo {
public:
  std::optional<std::string> string(std::string_view) const override { return std::nullopt; }
  std::optional<std::string> bundleIdentifier() const override { return std::nullopt; }
};

class SignalerTest : public ::testing::Test {
protected:
  SignalerTest() {
    previousSink_ = setLogSink([this](std::string_view line) { logs.emplace_back(line); });
  }
  ~SignalerTest() override { setLogSink(previousSink_); }

  // The Signaler lives on the strand: it is built there, as the Host does.
  std::unique_ptr<Signaler> onStrand(std::string room, std::vector<std::string> args) {
    std::unique_ptr<Signaler> s;
    strand.post([&] { s = std::make_unique<Signaler>(std::move(room), Signaler::Deps{strand, strand, sockets, env, info, std::move(args)}); });
    strand.runUntilIdle();
    return s;
  }

  std::unique_ptr<Signaler> make(std::string room = "team-a") {
    auto s = onStrand(std::move(room), {"velquarin-host"});
    s->onMessage = [this](const Json& m) { received.push_back(m); };
    s->onOpen = [this] { ++opens; };
    return s;
  }

  std::vector<std::string> linesStartingWith(std::string_view prefix) const {
    std::vector<std::string> out;
    for (const auto& l : logs)
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }

  ManualClock clock;
  ManualExecutor strand{clock};
  FakeWebSocketFactory sockets;
  MapEnvironment env;
  NoInfo info;
  std::vector<std::string> logs;
  std::vector<Json> received;
  int opens = 0;

private:
  LogSink previousSink_;
};

TEST_F(SignalerTest, ConnectsAtOnceAndSendsTheJoinFirst) {
  env.set("SIGNAL_URL", "ws://127.0.0.1:9000/ws");
  auto s = make("Team-A");
  ASSERT_EQ(sockets.connections().size(), 1u);
  EXPECT_EQ(sockets.last().url(), "ws://127.0.0.1:9000/ws");
  EXPECT_EQ(s->url(), "ws://127.0.0.1:9000/ws");
  EXPECT_EQ(linesStartingWith("[ws] signaling url: "),
            std::vector<std::string>{"[ws] signaling url: ws://127.0.0.1:9000/ws"});
  ASSERT_EQ(sockets.last().sentJson().size(), 1u);
  // The room goes out exactly as given.
  EXPECT_EQ(sockets.last().sentJson()[0], (Json{{"type", "join"}, {"room", "Team-A"}, {"role", "host"}}));

  s->send(Json{{"type", "offer"}, {"sdp", "v=0"}});
  strand.runUntilIdle();
  EXPECT_EQ(sockets.last().sent().back(), R"({"sdp":"v=0","type":"offer"})");
}

TEST_F(SignalerTest, JoinCarriesTheTokenOnlyWhenItIsNonEmpty) {
  struct Case {
    std::optional<std::string> token;
    bool carried;
  };
  for (const Case& c : {Case{std::nullopt, false}, Case{"", false}, Case{"s3cret", true}}) {
    SCOPED_TRACE(c.token.value_or("<unset>"));
    if (c.token) {
      env.set("SIGNAL_TOKEN", *c.token);
    } else {
      env.unset("SIGNAL_TOKEN");
    }
    auto s = make();
    Json join = sockets.last().sentJson().at(0);
    EXPECT_EQ(join.contains("token"), c.carried);
    if (c.carried) {
      EXPECT_EQ(join["token"], *c.token);
    }
  }
  for (const auto& line : logs) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
}

TEST_F(SignalerTest, UnusableHostConfigurationFallsBackToTheDefault) {
  env.set("SIGNAL_HOST", "not a host");
  auto s = make();
  EXPECT_EQ(s->url(), "ws://127.0.0.1:8080");
  EXPECT_EQ(sockets.last().url(), "ws://127.0.0.1:8080");
  ASSERT_FALSE(linesStartingWith("[ws] SIGNAL_HOST").empty());
}

TEST_F(SignalerTest, DeliversOnlyJsonObjectsAndKeepsReceiving) {
  auto s = make();
  auto& ws = sockets.last();
  ws.receiveText(R"([1,2,3])");
  ws.receiveText("not json");
  ws.receiveText(R"("a string")");
  ws.receiveBinary(R"({"type":"answer"})");
  ws.receiveText(std::string("{\"type\":\"x\",\"v\":\"\xff\"}"));  // invalid UTF-8
  ws.receiveText(R"({"type":"answer","sdp":"v=0"})");
  strand.runUntilIdle();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], (Json{{"type", "answer"}, {"sdp", "v=0"}}));
  EXPECT_TRUE(logs.size() == 1u) << "drops are silent";
  EXPECT_EQ(sockets.connections().size(), 1u);
}

TEST_F(SignalerTest, BacksOffUpToTenSecondsAndNeverResets) {
  auto s = make();
  EXPECT_EQ(s->backoff(), 0.5);
  const std::vector<std::string> expected = {"0.5", "1.0", "2.0", "4.0", "8.0", "10.0", "10.0"};
  const std::vector<std::chrono::milliseconds> waits = {500ms, 1000ms, 2000ms, 4000ms,
                                                        8000ms, 10000ms, 10000ms};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    if (i == 5) {
      // A connection that worked for a while changes nothing.
      sockets.last().receiveText(R"({"type":"renegotiate"})");
      strand.advance(60s);
    }
    std::size_t before = sockets.connections().size();
    logs.clear();
    sockets.last().failReceive("connection refused");
    strand.runUntilIdle();
    EXPECT_EQ(logs, (std::vector<std::string>{"[ws] recv error: connection refused",
                                              "[ws] reconnect in " + expected[i] + "s"}));
    strand.advance(waits[i] - 1ms);
    EXPECT_EQ(sockets.connections().size(), before) << "reconnected early";
    strand.advance(1ms);
    ASSERT_EQ(sockets.connections().size(), before + 1) << "did not reconnect on time";
    EXPECT_TRUE(sockets.connections()[before - 1]->destroyed()) << "the old connection is dropped";
    EXPECT_EQ(opens, static_cast<int>(i + 1));
    auto frames = sockets.last().sentJson();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0]["type"], "join");
  }
  EXPECT_EQ(s->backoff(), 10.0);
}

TEST_F(SignalerTest, OnOpenIsNotCalledForTheFirstConnection) {
  int early = 0;
  auto s = onStrand("r", {});
  s->onOpen = [&] { ++early; };
  strand.advance(30s);
  EXPECT_EQ(early, 0);
}

TEST_F(SignalerTest, SendErrorsAreLoggedWithoutReconnecting) {
  auto s = make();
  sockets.last().failSend("broken pipe");
  strand.advance(30s);
  EXPECT_EQ(linesStartingWith("[ws] send error: "), std::vector<std::string>{"[ws] send error: broken pipe"});
  EXPECT_EQ(sockets.connections().size(), 1u);
  EXPECT_TRUE(linesStartingWith("[ws] reconnect").empty());
}

TEST_F(SignalerTest, SecondErrorOfAConnectionIsIgnored) {
  auto s = make();
  sockets.last().failReceive("reset");
  sockets.last().failReceive("reset again");
  strand.runUntilIdle();
  EXPECT_EQ(linesStartingWith("[ws] reconnect in ").size(), 1u);
  EXPECT_EQ(s->backoff(), 1.0);
}

TEST_F(SignalerTest, SendFromAnotherThreadIsPostedToTheStrand) {
  auto s = make();
  std::thread other([&] { s->send(Json{{"type", "ice"}}); });
  other.join();
  EXPECT_EQ(sockets.last().sent().size(), 1u) << "must not touch the connection off the strand";
  strand.runUntilIdle();
  ASSERT_EQ(sockets.last().sent().size(), 2u);
  EXPECT_EQ(sockets.last().sent()[1], R"({"type":"ice"})");
}

TEST_F(SignalerTest, MessagesThatCannotBeSerialisedAreDropped) {
  auto s = make();
  s->send(Json{{"type", "chat_send"}, {"text", std::string("\xff\xfe")}});
  strand.runUntilIdle();
  EXPECT_EQ(sockets.last().sent().size(), 1u);
  EXPECT_EQ(logs.size(), 1u);
}

TEST_F(SignalerTest, DestructionStopsThePendingReconnection) {
  auto s = make();
  sockets.last().failReceive("eof");
  strand.runUntilIdle();
  s.reset();
  EXPECT_TRUE(sockets.last().destroyed());
  strand.advance(30s);
  EXPECT_EQ(sockets.connections().size(), 1u);
}

TEST(FormatSeconds, ShortestRoundTripWithAPoint) {
  EXPECT_EQ(formatSeconds(0.5), "0.5");
  EXPECT_EQ(formatSeconds(1.0), "1.0");
  EXPECT_EQ(formatSeconds(10.0), "10.0");
  EXPECT_EQ(formatSeconds(0.1), "0.1");
}

}  // namespace
}  // namespace vq
