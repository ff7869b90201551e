#include "session/signaling_messages.h"

#include <gtest/gtest.h>

#include "session_rig.h"

namespace vq::testing {
namespace {

using webrtc::SignalingState;

struct MessagesRig : SessionRig {
  PeerSession peer{{state, ops, strand, env, factory, sender(), delegate}};
  SignalingMessages messages{{state, ops, peer, strand, clock}};
  std::vector<std::pair<std::string, std::string>> notifications;
  struct Chat {
    std::string from, text;
    int64_t ts;
    bool operator==(const Chat&) const = default;
  };
  std::vector<Chat> chats;

  MessagesRig() {
    messages.hooks.deliverNotification = [this](const std::string& t, const std::string& b) {
      notifications.emplace_back(t, b);
    };
    messages.hooks.presentChat = [this](const std::string& f, const std::string& t, int64_t ts) {
      chats.push_back({f, t, ts});
    };
    makePc();
  }
  void handle(const std::string& json) {
    run([this, json] { messages.handle(Json::parse(json)); });
  }
};

TEST(SignalingMessages, AnswerInTheWrongStateRenegotiates) {
  MessagesRig r;
  r.handle(R"({"type":"ice","candidate":{"candidate":"c1"}})");
  ASSERT_EQ(r.state.pendingRemoteCandidates.size(), 1u);
  r.handle(R"({"type":"answer","sdp":"v=0"})");
  EXPECT_TRUE(r.log.has("[sdp] answer when state=stable → renegotiate"));
  EXPECT_TRUE(r.state.pendingRemoteCandidates.empty());
  EXPECT_TRUE(r.pc()->remoteDescriptions().empty());
  EXPECT_TRUE(r.pc()->addedCandidates().empty());
  EXPECT_EQ(r.ops.calls, std::vector<std::string>{"makeOffer"});
}

TEST(SignalingMessages, AnswerWhileWaitingIsSetAndQueuedCandidatesFollow) {
  MessagesRig r;
  r.pc()->setSignalingState(SignalingState::HaveLocalOffer);
  r.handle(R"({"type":"ice","candidate":{"candidate":"c1","sdpMid":"0","sdpMLineIndex":0}})");
  r.handle(R"({"type":"ice","candidate":{"candidate":"c2","sdpMid":"0","sdpMLineIndex":0}})");
  EXPECT_TRUE(r.pc()->addedCandidates().empty());
  r.handle(R"({"type":"answer","sdp":"v=0 answer"})");
  ASSERT_EQ(r.pc()->remoteDescriptions().size(), 1u);
  EXPECT_EQ(r.pc()->remoteDescriptions()[0].sdp, "v=0 answer");
  EXPECT_EQ(r.pc()->remoteDescriptions()[0].type, webrtc::SdpType::Answer);
  ASSERT_EQ(r.pc()->addedCandidates().size(), 2u);
  EXPECT_EQ(r.pc()->addedCandidates()[1].candidate, "c2");
  r.handle(R"({"type":"ice","candidate":{"candidate":"c3"}})");
  EXPECT_EQ(r.pc()->addedCandidates().size(), 3u);  // at once now
  EXPECT_TRUE(r.ops.calls.empty());
}

TEST(SignalingMessages, CandidateFieldsTakeTheirDefaults) {
  struct Case {
    const char* json;
    std::string candidate;
    std::optional<std::string> mid;
    int32_t index;
  };
  const std::vector<Case> cases = {
      {R"({"candidate":{}})", "", std::nullopt, 0},
      {R"({"candidate":{"candidate":"c","sdpMid":"v","sdpMLineIndex":2.0}})", "c", "v", 2},
      {R"({"candidate":{"candidate":5,"sdpMid":7,"sdpMLineIndex":1.5}})", "", std::nullopt, 0},
      {R"({"candidate":{"sdpMLineIndex":4294967296}})", "", std::nullopt, 0},
      {R"({"candidate":{"sdpMLineIndex":-2147483648}})", "", std::nullopt, INT32_MIN},
  };
  for (const auto& c : cases) {
    MessagesRig r;
    Json msg = Json::parse(c.json);
    msg["type"] = "ice";
    r.run([&] { r.messages.handle(msg); });
    ASSERT_EQ(r.state.pendingRemoteCandidates.size(), 1u) << c.json;
    const auto& got = r.state.pendingRemoteCandidates[0];
    EXPECT_EQ(got.candidate, c.candidate) << c.json;
    EXPECT_EQ(got.sdpMid, c.mid) << c.json;
    EXPECT_EQ(got.sdpMLineIndex, c.index) << c.json;
  }
}

TEST(SignalingMessages, RenegotiateDropsTheQueueRefreshesAndOffers) {
  MessagesRig r;
  r.handle(R"({"type":"ice","candidate":{"candidate":"c1"}})");
  r.handle(R"({"type":"renegotiate"})");
  EXPECT_TRUE(r.state.pendingRemoteCandidates.empty());
  EXPECT_EQ(r.ops.calls, (std::vector<std::string>{"createOrRefreshDataChannels", "makeOffer"}));
}

TEST(SignalingMessages, ClientPrefs) {
  using VP = FakeSessionOps::VideoParams;
  struct Case {
    const char* json;
    std::vector<std::string> presets;
    std::vector<VP> params;
    std::string log;  // empty: no line
  };
  const std::vector<Case> cases = {
      {R"({"prefs":{"quality":"","fps":24}})",
       {},
       {{std::nullopt, 24, std::nullopt, std::nullopt}},
       "[prefs] applied from client: quality=auto fps=30"},
      {R"({"prefs":{"quality":"high"}})", {"high"}, {}, "[prefs] applied from client: quality=high fps=30"},
      {R"({"prefs":{"quality":3,"fps":"24"}})", {}, {}, "[prefs] applied from client: quality=auto fps=30"},
      {R"({"prefs":{}})", {}, {}, "[prefs] applied from client: quality=auto fps=30"},
      {R"({"prefs":"high"})", {}, {}, ""},
      {R"({})", {}, {}, ""},
  };
  for (const auto& c : cases) {
    MessagesRig r;
    Json msg = Json::parse(c.json);
    msg["type"] = "client_prefs";
    r.run([&] { r.messages.handle(msg); });
    EXPECT_EQ(r.ops.qualityPresets, c.presets) << c.json;
    EXPECT_EQ(r.ops.videoParams, c.params) << c.json;
    EXPECT_EQ(r.log.lines, c.log.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.log}) << c.json;
    if (!c.presets.empty()) {
      EXPECT_EQ(r.state.currentQualityPreset, c.presets[0]);
    }
  }
}

TEST(SignalingMessages, PrefsLineShowsTheFieldsAfterApplying) {
  MessagesRig r;
  r.ops.onCall = [&](const std::string& name) {
    if (name == "applyVideoParams") r.state.lastTargetFps = r.ops.videoParams.back().fps.value();
  };
  r.handle(R"({"type":"client_prefs","prefs":{"quality":"low","fps":15}})");
  EXPECT_EQ(r.log.lines, std::vector<std::string>{"[prefs] applied from client: quality=low fps=15"});
  EXPECT_EQ(r.ops.calls, (std::vector<std::string>{"applyQualityPreset", "applyVideoParams"}));
}

TEST(SignalingMessages, ChatAndReactions) {
  using Chat = MessagesRig::Chat;
  struct Case {
    const char* json;
    std::vector<std::string> log;
    std::pair<std::string, std::string> notification;
    Chat chat;  // ts -1: the current time
  };
  const std::vector<Case> cases = {
      {R"({"type":"chat_broadcast","from":"viewer","text":"hi there","ts":1700000000123})",
       {"[chat] viewer: hi there @1700000000123"},
       {"Chat from VIEWER", "hi there"},
       {"viewer", "hi there", 1700000000123}},
      {R"({"type":"chat_broadcast"})", {"[chat] ?:  @-1"}, {"Chat from ?", ""}, {"?", "", -1}},
      {R"({"type":"chat_broadcast","from":"straße","text":"two\nlines","ts":"x"})",
       {"[chat] straße: two\\nlines @-1"},
       {"Chat from STRASSE", "two\nlines"},
       {"straße", "two\nlines", -1}},
      {R"({"type":"reaction_broadcast","from":"viewer","reaction":"rocket"})",
       {},
       {"Reaction from VIEWER", "🚀"},
       {"viewer", "🚀", -1}},
      {R"({"type":"reaction_broadcast","reaction":"Rocket"})", {}, {"Reaction from ?", "🔔"}, {"?", "🔔", -1}},
  };
  for (const auto& c : cases) {
    MessagesRig r;
    const int64_t now = r.clock.wallMs();
    std::vector<std::string> log = c.log;
    for (auto& l : log)
      if (l.ends_with("@-1")) l = l.substr(0, l.size() - 2) + std::to_string(now);
    Chat chat = c.chat;
    if (chat.ts == -1) chat.ts = now;
    r.handle(c.json);
    EXPECT_EQ(r.log.lines, log) << c.json;
    EXPECT_EQ(r.notifications, (std::vector<std::pair<std::string, std::string>>{c.notification})) << c.json;
    EXPECT_EQ(r.chats, std::vector<Chat>{chat}) << c.json;
  }
}

TEST(SignalingMessages, ReactionTable) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"thumbs_up", "\U0001F44D"}, {"clap", "\U0001F44F"},      {"check", "\u2705"},       {"question", "\u2753"},
      {"coffee", "\u2615\uFE0F"},  {"rocket", "\U0001F680"},    {"heart", "\u2764\uFE0F"}, {"", "\U0001F514"},
      {"HEART", "\U0001F514"},     {"thumbs up", "\U0001F514"},
  };
  for (const auto& [name, emoji] : cases) EXPECT_EQ(reactionEmoji(name), emoji) << name;
}

TEST(SignalingMessages, IgnoredMessages) {
  for (const char* json : {R"({"type":"offer","sdp":"v=0"})", R"({"sdp":"v=0"})", R"({"type":7})",
                           R"({"type":"answer"})", R"({"type":"answer","sdp":5})", R"({"type":"ice"})",
                           R"({"type":"ice","candidate":"c"})", R"({"type":"ANSWER","sdp":"v=0"})"}) {
    MessagesRig r;
    r.handle(json);
    EXPECT_TRUE(r.ops.calls.empty()) << json;
    EXPECT_TRUE(r.log.lines.empty()) << json;
    EXPECT_TRUE(r.state.pendingRemoteCandidates.empty()) << json;
    EXPECT_TRUE(r.pc()->remoteDescriptions().empty()) << json;
  }
}

TEST(SignalingMessages, NegotiationNeedsAConnection) {
  MessagesRig r;
  r.state.pc.reset();
  for (const char* json : {R"({"type":"answer","sdp":"v=0"})", R"({"type":"ice","candidate":{"candidate":"c"}})",
                           R"({"type":"renegotiate"})"})
    r.handle(json);
  EXPECT_TRUE(r.ops.calls.empty());
  EXPECT_TRUE(r.log.lines.empty());
}

}  // namespace
}  // namespace vq::testing
