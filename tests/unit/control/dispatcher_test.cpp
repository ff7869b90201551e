// Decoding, acknowledgements and the requests the dispatcher answers itself or
// hands to the injector and the video operations.
#include <gtest/gtest.h>

#include "unit/control/control_fixture.h"

namespace vq {
namespace {

using control_test::ControlFixture;
using control_test::RecordingChannel;
using Strings = std::vector<std::string>;
using Mouse = testing::FakeInputSink::Mouse;

using DispatcherTest = ControlFixture;

TEST_F(DispatcherTest, MalformedOrUnknownMessagesAreDroppedSilently) {
  enableControl();
  const std::string cases[] = {
      "\xff\xfe{}",
      std::string("{\"type\":\"ping\",\"t0\":\"\xc3\x28\"}"),  // invalid UTF-8 inside a string
      "not json",
      "{\"type\":\"ping\"",
      "[{\"type\":\"ping\"}]",
      "\"ping\"",
      "{}",
      "{\"type\":5}",
      "{\"type\":null}",
      "{\"type\":\"Ping\"}",
      "{\"type\":\"ping \"}",
      "{\"type\":\"shutdown\"}",
      "{\"type\":\"mouseMove\",\"x\":\"0.5\",\"y\":0.5}",  // a number in a string is not a number
      "{\"type\":\"mouseMove\",\"y\":0.5}",
      "{\"type\":\"mouseDown\",\"x\":0.5}",
      "{\"type\":\"clipboard_set\",\"text\":3,\"req\":1}",  // required member ill-typed: no ack either
      "{\"type\":\"clipboard_sync_enabled\",\"req\":1}",
      "{\"type\":\"test_cursor\",\"shape\":null,\"req\":1}",
  };
  for (const auto& text : cases) {
    deliver(text);
    EXPECT_TRUE(nothingSent()) << text;
    EXPECT_TRUE(logs.empty()) << text;
    EXPECT_TRUE(ops.calls.empty()) << text;
    EXPECT_TRUE(sink.events().empty()) << text;
    clearSent();
  }
}

TEST_F(DispatcherTest, AcknowledgedTypesEchoReqAfterTheirAnswer) {
  enableControl();
  struct Case {
    Json message;
    Strings types;  // on the request's channel (the reliable one), in order
  };
  const Case cases[] = {
      {{{"type", "auth"}, {"token", "x"}}, {"auth", "ack"}},
      {{{"type", "control"}}, {"control_state", "ack"}},
      {{{"type", "codec"}}, {"ack"}},
      {{{"type", "display_index"}}, {"ack"}},
      {{{"type", "clipboard_set"}, {"text", "t"}}, {"ack"}},
      {{{"type", "clipboard_sync_enabled"}, {"enabled", false}}, {"ack"}},
      {{{"type", "test_cursor"}, {"shape", "grab"}}, {"ack"}},
      {{{"type", "ping"}}, {"pong"}},
      {{{"type", "quality"}}, {}},
      {{{"type", "video_params"}}, {}},
  };
  const std::optional<Json> reqs[] = {Json(7), Json(nullptr), std::nullopt};
  for (const auto& c : cases) {
    for (const auto& req : reqs) {
      // Control is re-enabled for each case: the failed "auth" above clears
      // the authorization, which "control" then reads.
      state.controlAuthed = true;
      Json message = c.message;
      if (req) message["req"] = *req;
      clearSent();
      deliverJson(message);
      EXPECT_EQ(reliable->types(), c.types) << message.dump();
      if (!c.types.empty() && c.types.back() == "ack") {
        Json expected = {{"type", "ack"}};
        if (req) expected["req"] = *req;
        EXPECT_EQ(reliable->messages().back(), expected) << message.dump();
      }
    }
  }
}

TEST_F(DispatcherTest, CursorQueryIsAcknowledgedWithoutReq) {
  deliverJson(Json{{"type", "cursor_query"}, {"req", 7}});
  EXPECT_EQ(reliable->messages(), (std::vector<Json>{{{"type", "ack"}}}));
}

TEST_F(DispatcherTest, AckGoesOnTheRequestsChannelWhateverItsState) {
  control->setState(webrtc::DataChannelState::Closing);
  deliver(control, R"({"type":"codec","req":1})");
  EXPECT_EQ(control->types(), Strings{"ack"});
  EXPECT_TRUE(reliable->sent.empty());
}

TEST_F(DispatcherTest, PingAnswersWithTheHostTimeByRuleReply) {
  const int64_t now = clock.wallMs();
  deliver(control, R"({"type":"ping","t0":1234})");
  EXPECT_TRUE(control->sent.empty()) << "Reply prefers the reliable channel";
  ASSERT_EQ(reliable->messages().size(), 1u);
  EXPECT_EQ(reliable->messages()[0], (Json{{"type", "pong"}, {"t0", 1234}, {"hostNow", now}}));

  for (const char* t0 : {"", R"(,"t0":1.5)", R"(,"t0":"1")", R"(,"t0":1e30)"}) {
    reliable->sent.clear();
    deliver(std::string(R"({"type":"ping")") + t0 + "}");
    ASSERT_EQ(reliable->messages().size(), 1u) << t0;
    EXPECT_EQ(reliable->messages()[0]["t0"], now) << t0;
  }

  // Without a reliable channel the answer goes back where the request came from.
  state.controlReliableDC = nullptr;
  deliver(control, R"({"type":"ping","t0":1})");
  EXPECT_EQ(control->types(), Strings{"pong"});
}

TEST_F(DispatcherTest, PointerRequestsNeedControlAndAreEchoed) {
  deliver(control, R"({"type":"mouseMove","x":0.5,"y":0.5})");
  deliver(control, R"({"type":"keyDown","code":"KeyA"})");
  EXPECT_TRUE(nothingSent());
  EXPECT_TRUE(sink.events().empty());

  enableControl();
  deliver(reliable, R"({"type":"mouseMove","x":0.5,"y":1})");
  EXPECT_EQ(sink.mouseEvents(), (std::vector<Mouse>{{5, 500, 500, 0, {}}}));
  ASSERT_EQ(control->messages().size(), 1u) << "the echo takes the fast channel";
  EXPECT_EQ(control->messages()[0], (Json{{"type", "ptr"}, {"x", 0.5}, {"y", 1}}));

  control->sent.clear();
  const double sentAt = clock.wallMsExact() - 12;
  deliver(reliable, Json{{"type", "mouseMove"}, {"x", 0}, {"y", 0}, {"timestamp", sentAt}}.dump());
  ASSERT_EQ(control->messages().size(), 1u);
  const Json echo = control->messages()[0];
  EXPECT_DOUBLE_EQ(echo["hostTimestamp"].get<double>(), clock.wallMsExact());
  EXPECT_DOUBLE_EQ(echo["inputLatency"].get<double>(), 12);
  EXPECT_DOUBLE_EQ(echo["processLatency"].get<double>(), 0) << "the virtual clock does not move";

  control->setState(webrtc::DataChannelState::Connecting);
  reliable->sent.clear();
  deliver(control, R"({"type":"mouseMove","x":0,"y":0})");
  EXPECT_EQ(reliable->types(), Strings{"ptr"});
}

TEST_F(DispatcherTest, PointerAndKeyRequestsReachTheInjector) {
  enableControl();
  using Key = testing::FakeInputSink::Key;
  using Scroll = testing::FakeInputSink::Scroll;
  struct Case {
    const char* message;
    std::vector<testing::FakeInputSink::Event> events;
  };
  const Case cases[] = {
      {R"({"type":"mouseDown","x":0.1,"y":0.2,"button":2})", {Mouse{3, 100, 100, 1, {}}}},
      {R"({"type":"mouseUp","x":0.1,"y":0.2,"button":2})", {Mouse{4, 100, 100, 1, {}}}},
      {R"({"type":"mouseDown","x":0.1,"y":0.2,"button":"2"})", {Mouse{1, 100, 100, 0, {}}}},
      {R"({"type":"mouseUp","x":0.1,"y":0.2,"button":1.5})", {Mouse{2, 100, 100, 0, {}}}},
      {R"({"type":"mouseClick","x":0,"y":0})", {Mouse{1, 0, 0, 0, {}}, Mouse{2, 0, 0, 0, {}}}},
      {R"({"type":"doubleClick","x":0,"y":0,"button":0})",
       {Mouse{1, 0, 0, 0, 1}, Mouse{2, 0, 0, 0, 1}, Mouse{1, 0, 0, 0, 2}, Mouse{2, 0, 0, 0, 2}}},
      {R"({"type":"wheel","dx":10,"dy":20})", {Scroll{-20, 10}}},
      {R"({"type":"wheel"})", {Scroll{0, 0}}},
      {R"({"type":"wheel","dx":"5","dy":1e300})", {Scroll{INT32_MIN, 0}}},
      {R"({"type":"keyDown","code":"KeyA","mods":{"shift":true,"meta":true}})", {Key{0, true, 0x120000}}},
      {R"({"type":"keyUp","code":"NumpadEnter"})", {Key{36, false, 0}}},
      {R"({"type":"keyDown","code":"KeyA","mods":{"shift":true,"ctrl":"yes"}})", {Key{0, true, 0}}},
      {R"({"type":"keyDown","code":"KeyA","mods":[true]})", {Key{0, true, 0}}},
      {R"({"type":"keyDown","code":"F5"})", {}},
      {R"({"type":"keyDown"})", {}},
  };
  for (const auto& c : cases) {
    sink.clearEvents();
    deliver(c.message);
    const auto events = sink.events();
    ASSERT_EQ(events.size(), c.events.size()) << c.message;
    for (std::size_t i = 0; i < events.size(); ++i) {
      EXPECT_EQ(events[i], c.events[i]) << c.message << " #" << i << ": " << testing::describe(events[i]);
    }
    EXPECT_TRUE(reliable->sent.empty()) << c.message;
  }
}

TEST_F(DispatcherTest, CodecAndProfile) {
  struct Case {
    const char* message;
    std::optional<std::string> codec, profile;
    int offers;
    Strings logs;
  };
  const Case cases[] = {
      {R"({"type":"codec","codec":"AV01"})", "av1", {}, 1, {"[sdp] set preferred codec=av1"}},
      {R"({"type":"codec","codec":"vp9"})", "vp9", {}, 1, {"[sdp] set preferred codec=vp9"}},
      {R"({"type":"codec","codec":"h265"})", "vp9", {}, 0, {}},
      {R"({"type":"codec","codec":7})", "vp9", {}, 0, {}},
      {R"({"type":"codec","codec":"Auto"})", {}, {}, 1, {"[sdp] set preferred codec=auto"}},
      {R"({"type":"codec","profile":"MAIN42"})", {}, "4d001f", 1, {"[sdp] set h264 profile=4d001f"}},
      {R"({"type":"codec","profile":"640C1F"})", {}, "640C1F", 1, {"[sdp] set h264 profile=640C1F"}},
      {R"({"type":"codec","profile":"x\r\nm=audio"})", {}, "640C1F", 0, {}},
      {R"({"type":"codec","codec":"h264","profile":"high31"})", "h264", "64001f", 2,
       {"[sdp] set preferred codec=h264", "[sdp] set h264 profile=64001f"}},
  };
  for (const auto& c : cases) {
    clearSent();
    deliver(c.message);
    EXPECT_EQ(state.preferredCodecName, c.codec) << c.message;
    EXPECT_EQ(state.h264Profile, c.profile) << c.message;
    EXPECT_EQ(ops.count("makeOffer"), c.offers) << c.message;
    EXPECT_EQ(logs, c.logs) << c.message;
    EXPECT_EQ(reliable->types(), Strings{"ack"}) << c.message;
  }
}

TEST_F(DispatcherTest, QualityAndVideoParamsReachTheVideoOperations) {
  deliver(R"({"type":"quality","preset":"high"})");
  deliver(R"({"type":"quality","preset":3})");
  EXPECT_EQ(ops.qualityPresets, (Strings{"high", "auto"}));
  EXPECT_EQ(state.currentQualityPreset, "auto");

  deliver(R"({"type":"video_params","maxBitrateKbps":2500,"fps":24.0,"width":"1280","height":720.5})");
  ASSERT_EQ(ops.videoParams.size(), 1u);
  EXPECT_EQ(ops.videoParams[0], (testing::FakeSessionOps::VideoParams{2500, 24, std::nullopt, std::nullopt}));
  EXPECT_TRUE(reliable->sent.empty());
}

TEST_F(DispatcherTest, DisplayIndexRetargetsInputThenSwitchesThenAcks) {
  screens.addScreen({1000, 0, 800, 600}, 2);
  // What switchDisplay sends synchronously goes out before the acknowledgement.
  ops.onCall = [&](const std::string& name) {
    if (name == "switchDisplay") control->send(webrtc::DataBuffer{R"({"type":"display_info"})", false});
  };
  struct Case {
    const char* message;
    int64_t index;
    std::optional<uint32_t> targetDisplay;
  };
  const Case cases[] = {
      {R"({"type":"display_index","index":1,"req":"a"})", 1, 2u},
      {R"({"type":"display_index","index":-3,"req":"a"})", 0, 1u},
      {R"({"type":"display_index","index":5,"req":"a"})", 5, 1u},  // out of range: input falls back
      {R"({"type":"display_index","index":"1","req":"a"})", 0, 1u},
  };
  for (const auto& c : cases) {
    clearSent();
    deliver(control, c.message);
    EXPECT_EQ(state.displayIndexUsed, c.index) << c.message;
    EXPECT_EQ(input.targetDisplayID, c.targetDisplay) << c.message;
    EXPECT_EQ(ops.displaySwitches, std::vector<int64_t>{c.index}) << c.message;
    EXPECT_EQ(control->types(), (Strings{"display_info", "ack"})) << c.message;
  }
}

}  // namespace
}  // namespace vq
