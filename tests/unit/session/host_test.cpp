#include "session/host.h"

#include <gtest/gtest.h>

#include "fakes/fake_app_info.h"
#include "fakes/fake_input_sink.h"
#include "fakes/fake_random.h"
#include "fakes/fake_screen_capturer.h"
#include "fakes/fake_websocket.h"
#include "session_rig.h"
#include "signalling/signaler.h"

namespace vq::testing {
namespace {

using webrtc::DataChannelState;
using webrtc::SignalingState;

// A whole Host on fakes: one manual executor is strand, background worker,
// named queues and capture queue.
struct HostRig {
  ManualClock clock;
  ManualExecutor strand{clock};
  ManualExecutorFactory queues{strand};
  MapEnvironment env;
  MapAppInfo appInfo;
  FakeRandom random;
  FakePeerConnectionFactory factory{strand};
  FakeWebSocketFactory websockets;
  FakeScreens screens;
  FakeInputSink sink;
  FakeScreenCapturerFactory capturers{strand};
  LogCapture log;
  std::shared_ptr<Host> host;

  HostRig() {
    screens.addScreen({0, 0, 1920, 1080}, 1);
    factory.behaviour.autoOfferSdp = sampleOfferSdp();
  }
  HostPorts ports() {
    return HostPorts{strand,  queues,     strand,  clock, env,       appInfo,           random,
                     factory, websockets, screens, sink,  capturers, {"velquarin-host"}};
  }
  Host& start(const std::string& room = "room1") {
    run([&] { host = Host::create(room, ports()); });
    return *host;
  }
  template <typename F>
  void run(F f) {
    strand.post(std::move(f));
    strand.runUntilIdle();
  }
  // Runs `f` on the strand and returns its result.
  template <typename F>
  auto on(F f) {
    std::optional<decltype(f())> result;
    run([&] { result = f(); });
    return *result;
  }
  std::shared_ptr<FakePeerConnection> pc() const { return factory.lastPeerConnection(); }
  std::vector<Json> frames() const { return websockets.last().sentJson(); }
  std::vector<std::string> frameTypes() const {
    std::vector<std::string> out;
    for (const auto& f : frames()) out.push_back(f.value("type", ""));
    return out;
  }
  void receive(const std::string& json) {
    websockets.last().receiveText(json);
    strand.runUntilIdle();
  }
  // Answers the outstanding offer and opens both channels.
  void connect() {
    receive(R"({"type":"answer","sdp":"v=0 answer"})");
    pc()->channel("control")->open();
    pc()->channel("control_reliable")->open();
    strand.runUntilIdle();
  }
};

TEST(Host, StartsInOrderWithoutConfiguration) {
  HostRig r;
  r.random.pushUniform(42);
  Host& host = r.start();

  EXPECT_EQ(r.on([&] { return host.getPIN(); }), "000042");
  EXPECT_FALSE(r.on([&] { return host.isPinLocked(); }));
  EXPECT_EQ(r.random.bounds(), std::vector<uint64_t>{1'000'000});
  EXPECT_EQ(host.state().roomId, "room1");
  EXPECT_FALSE(host.state().cursorDebug);
  ASSERT_TRUE(host.state().fileQueue);
  EXPECT_EQ(r.queues.created().at(0), "velquarin.filetransfer");
  EXPECT_FALSE(r.on([&] { return host.isSharingEnabled(); }));
  EXPECT_EQ(r.on([&] { return host.getQualityPreset(); }), "auto");
  EXPECT_EQ(r.on([&] { return host.getICEStateLabel(); }), "new");

  // One connection with the default STUN server, both channels, one video
  // transceiver, one offer: the join goes out first, then the offer.
  ASSERT_EQ(r.factory.peerConnections().size(), 1u);
  auto pc = r.pc();
  ASSERT_EQ(pc->config().iceServers.size(), 1u);
  EXPECT_EQ(pc->config().iceServers[0].urls, std::vector<std::string>{"stun:stun.l.google.com:19302"});
  EXPECT_EQ(pc->channels().size(), 2u);
  EXPECT_EQ(pc->transceivers().size(), 1u);
  EXPECT_EQ(pc->offersRequested(), 1);
  EXPECT_EQ(r.frameTypes(), (std::vector<std::string>{"join", "offer"}));
  EXPECT_EQ(r.frames()[1]["sdp"], pc->localDescriptions().at(0).sdp);
  EXPECT_NE(pc->localDescriptions()[0].sdp.find("m=video 9 UDP/TLS/RTP/SAVPF 102 96 97 103"), std::string::npos);

  // The PIN never reaches the log.
  for (const auto& line : r.log.lines) EXPECT_EQ(line.find("000042"), std::string::npos) << line;
}

TEST(Host, ReadsItsConfiguration) {
  struct Case {
    std::map<std::string, std::string, std::less<>> env;
    std::optional<std::string> codec, profile;
    int64_t maxKbps;
    std::optional<int64_t> minOverride, startOverride, maxOverride;
    std::vector<std::string> sdpLog;
  };
  const std::vector<Case> cases = {
      {{}, std::nullopt, std::nullopt, 3000, std::nullopt, std::nullopt, std::nullopt, {}},
      {{{"PREFERRED_CODEC", "AV01"}, {"H264_PROFILE", "High42"}},
       "av1",
       "64001f",
       3000,
       std::nullopt,
       std::nullopt,
       std::nullopt,
       {"[sdp] env preferred codec=av1", "[sdp] env h264 profile=64001f"}},
      {{{"PREFERRED_CODEC", "H265"}, {"H264_PROFILE", "640C1F"}},
       std::nullopt,
       "640C1F",
       3000,
       std::nullopt,
       std::nullopt,
       std::nullopt,
       {"[sdp] env h264 profile=640C1F"}},
      {{{"PREFERRED_CODEC", "auto"}, {"H264_PROFILE", ""}, {"MAX_KBPS", "0"}},
       std::nullopt,
       std::nullopt,
       3000,
       std::nullopt,
       std::nullopt,
       std::nullopt,
       {"[sdp] env preferred codec=auto"}},
      {{{"PREFERRED_CODEC", "Vp8"}, {"MAX_KBPS", "-5"}},
       "vp8",
       std::nullopt,
       3000,
       std::nullopt,
       std::nullopt,
       std::nullopt,
       {"[sdp] env preferred codec=vp8"}},
      {{{"MAX_KBPS", "12k"}, {"X_GOOGLE_MIN_KBPS", "0"}, {"X_GOOGLE_START_KBPS", "+900"}, {"X_GOOGLE_MAX_KBPS", "1e3"}},
       std::nullopt,
       std::nullopt,
       3000,
       std::nullopt,
       900,
       std::nullopt,
       {}},
      {{{"MAX_KBPS", "2500"}, {"X_GOOGLE_MIN_KBPS", "100"}, {"X_GOOGLE_MAX_KBPS", "4000"}},
       std::nullopt,
       std::nullopt,
       2500,
       100,
       std::nullopt,
       4000,
       {}},
  };
  for (const auto& c : cases) {
    HostRig r;
    for (const auto& [k, v] : c.env) r.env.set(k, v);
    const SessionState& s = r.start().state();
    const std::string name = c.env.empty() ? "(empty)" : c.env.begin()->first + "=" + c.env.begin()->second;
    EXPECT_EQ(s.preferredCodecName, c.codec) << name;
    EXPECT_EQ(s.h264Profile, c.profile) << name;
    EXPECT_EQ(s.lastMaxBitrateKbps, c.maxKbps) << name;
    EXPECT_EQ(s.xGoogleMinKbpsOverride, c.minOverride) << name;
    EXPECT_EQ(s.xGoogleStartKbpsOverride, c.startOverride) << name;
    EXPECT_EQ(s.xGoogleMaxKbpsOverride, c.maxOverride) << name;
    std::vector<std::string> envLines;
    for (const auto& l : r.log.lines)
      if (l.starts_with("[sdp] env ")) envLines.push_back(l);
    EXPECT_EQ(envLines, c.sdpLog) << name;
  }
}

TEST(Host, TokenCursorDebugAndSharingFromTheStart) {
  struct Case {
    std::map<std::string, std::string, std::less<>> env;
    std::optional<Json> infoShareAuto;
    bool sharing, cursorDebug;
  };
  const std::vector<Case> cases = {
      {{{"SHARE_AUTO", "1"}, {"CURSOR_DEBUG", "1"}}, std::nullopt, true, true},
      {{{"SHARE_AUTO", "true"}, {"CURSOR_DEBUG", "true"}}, std::nullopt, false, false},
      {{}, Json("1"), true, false},
      {{{"SHARE_AUTO", "1"}}, Json("0"), true, false},  // the key decides only when it says "1"
      {{}, Json(1), false, false},                      // only strings count
  };
  for (const auto& c : cases) {
    HostRig r;
    for (const auto& [k, v] : c.env) r.env.set(k, v);
    if (c.infoShareAuto) r.appInfo.set("VELQUARIN_SHARE_AUTO", *c.infoShareAuto);
    Host& host = r.start();
    EXPECT_EQ(r.on([&] { return host.isSharingEnabled(); }), c.sharing);
    EXPECT_EQ(r.capturers.captures().size(), c.sharing ? 1u : 0u);
    EXPECT_EQ(host.state().cursorDebug, c.cursorDebug);
  }

  HostRig r;
  const std::string token = "a long token with spaces, 0123456789";
  r.env.set("CONTROL_TOKEN", token);
  Host& host = r.start();
  EXPECT_EQ(r.on([&] { return host.getPIN(); }), token);
  EXPECT_TRUE(r.on([&] { return host.isPinLocked(); }));
  EXPECT_TRUE(r.random.bounds().empty());
}

TEST(Host, ASessionComesUp) {
  HostRig r;
  r.start();
  auto pc = r.pc();
  r.receive(R"({"type":"ice","candidate":{"candidate":"early","sdpMid":"0","sdpMLineIndex":0}})");
  EXPECT_TRUE(pc->addedCandidates().empty());
  r.connect();
  ASSERT_EQ(pc->remoteDescriptions().size(), 1u);
  ASSERT_EQ(pc->addedCandidates().size(), 1u);
  EXPECT_EQ(pc->addedCandidates()[0].candidate, "early");

  pc->emitCandidate({"candidate:local", "0", 0});
  r.strand.runUntilIdle();
  EXPECT_EQ(r.frames().back(), Json::parse(R"({"type":"ice","candidate":{"candidate":"candidate:local",
      "sdpMid":"0","sdpMLineIndex":0}})"));

  // display_info and the first statistics on the reliable channel, then four a second.
  auto reliable = pc->channel("control_reliable");
  auto texts = reliable->sentTexts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(Json::parse(texts[0]), Json::parse(R"({"type":"display_info","count":1,"current":0})"));
  EXPECT_EQ(Json::parse(texts[1])["type"], "host_stats");
  EXPECT_EQ(Json::parse(texts[1])["room"], "room1");
  r.strand.advance(std::chrono::seconds(1));
  EXPECT_EQ(reliable->sentTexts().size(), 6u);

  // Messages reach the control dispatcher.
  auto control = pc->channel("control");
  control->injectMessage(R"({"type":"ping","t0":5})");
  r.strand.runUntilIdle();
  EXPECT_EQ(Json::parse(reliable->sentTexts().back()),
            Json::parse(R"({"type":"pong","t0":5,"hostNow":)" + std::to_string(r.clock.wallMs()) + "}"));
}

TEST(Host, ReconnectedSignallingRefreshesChannelsAndOffers) {
  HostRig r;
  r.start();
  auto pc = r.pc();
  pc->channel("control")->setStateSilently(DataChannelState::Closed);
  r.websockets.last().failReceive("gone");
  r.strand.advance(std::chrono::seconds(1));
  ASSERT_EQ(r.websockets.connections().size(), 2u);
  EXPECT_EQ(pc->offersRequested(), 2);
  EXPECT_EQ(pc->channels().size(), 3u);  // the closed "control" re-created
  EXPECT_EQ(r.frameTypes(), (std::vector<std::string>{"join", "offer"}));
}

TEST(Host, FailedIceRebuildsThePeerAndItsVideo) {
  for (const bool sharing : {false, true}) {
    HostRig r;
    if (sharing) r.env.set("SHARE_AUTO", "1");
    Host& host = r.start();
    r.connect();
    r.run([&] { host.state().controlAuthed = host.state().controlEnabled = true; });
    auto old = r.pc();

    old->reportIceState(webrtc::kIceFailed);
    r.strand.runUntilIdle();

    EXPECT_TRUE(r.log.has("ICE state: failed (4)"));
    EXPECT_TRUE(r.log.has("[ice] restartIce not available → rebuilding peer"));
    EXPECT_EQ(old->closeCalls(), 1);
    // The old channels' late close reports bring one more pair on the new connection.
    auto fresh = r.pc();
    ASSERT_NE(fresh, old);
    EXPECT_EQ(host.state().pc, fresh);
    EXPECT_EQ(fresh->transceivers().size(), 1u);
    EXPECT_EQ(fresh->channels().size(), 4u);
    EXPECT_EQ(host.state().controlDC, fresh->channel("control"));
    EXPECT_GE(fresh->offersRequested(), 1);
    EXPECT_EQ(r.frameTypes().back(), "offer");
    EXPECT_EQ(r.on([&] { return host.isSharingEnabled(); }), sharing);
    EXPECT_EQ(r.capturers.live(), sharing ? 1 : 0);
    EXPECT_FALSE(host.state().controlAuthed);  // reset when the old channels closed
    EXPECT_FALSE(host.state().controlEnabled);
  }
}

TEST(Host, IceRestartWhenTheStackOffersIt) {
  HostRig r;
  r.factory.behaviour.supportsIceRestart = true;
  Host& host = r.start();
  r.connect();
  auto pc = r.pc();
  pc->reportIceState(webrtc::kIceDisconnected);
  r.strand.runUntilIdle();
  r.strand.advance(std::chrono::milliseconds(1999));
  EXPECT_EQ(pc->restartIceCalls(), 0);
  r.strand.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(pc->restartIceCalls(), 1);
  EXPECT_EQ(host.state().pc, pc);
  EXPECT_EQ(r.factory.peerConnections().size(), 1u);
  EXPECT_EQ(pc->offersRequested(), 2);
}

TEST(Host, StatusBarFollowsAndChatGoesThroughIt) {
  HostRig r;
  Host& host = r.start("Straße");
  EXPECT_EQ(r.on([&] { return host.getRoomId(); }), "STRASSE");

  auto hooks = std::make_shared<StatusBarHooks>();
  std::vector<std::string> calls;
  hooks->updateButton = [&] { calls.push_back("updateButton"); };
  hooks->rebuildMenu = [&] { calls.push_back("rebuildMenu"); };
  hooks->presentChat = [&](const std::string& from, const std::string& text, int64_t ts) {
    calls.push_back("presentChat " + from + " " + text + " " + std::to_string(ts));
  };
  std::vector<std::string> notes;
  r.run([&] {
    host.setStatusBar(hooks);
    host.setNotificationHook([&](const std::string& t, const std::string& b) { notes.push_back(t + "|" + b); });
  });
  r.pc()->reportIceState(webrtc::kIceChecking);
  r.strand.runUntilIdle();
  EXPECT_EQ(calls, (std::vector<std::string>{"updateButton", "rebuildMenu"}));
  EXPECT_EQ(r.on([&] { return host.getICEStateLabel(); }), "checking");

  r.receive(R"({"type":"chat_broadcast","from":"viewer","text":"hello","ts":7})");
  EXPECT_EQ(calls.back(), "presentChat viewer hello 7");
  EXPECT_EQ(notes, std::vector<std::string>{"Chat from VIEWER|hello"});
}

TEST(Host, SendChatTrimsAndCuts) {
  HostRig r;
  Host& host = r.start();
  std::string long2000;
  for (int i = 0; i < 2000; ++i) long2000 += (i % 2) ? "e\u0301" : "x";  // 2000 characters, 3000 code points
  std::string first1400;
  for (int i = 0; i < 1400; ++i) first1400 += (i % 2) ? "e\u0301" : "x";
  r.run([&] {
    host.sendChat("  \n\t ");
    host.sendChat("\u00A0 hello there \r\n");
    host.sendChat(long2000);
  });
  auto frames = r.frames();
  std::vector<Json> chats;
  for (const auto& f : frames)
    if (f.value("type", "") == "chat_send") chats.push_back(f);
  ASSERT_EQ(chats.size(), 2u);
  EXPECT_EQ(chats[0]["text"], "hello there");
  EXPECT_EQ(chats[1]["text"], first1400);
}

TEST(Host, ShutdownClosesThePeer) {
  HostRig r;
  Host& host = r.start();
  r.run([&] { host.shutdown(); });
  EXPECT_EQ(r.pc()->closeCalls(), 1);
}

TEST(Host, CompletionsAndTimersDoNothingOnceTheHostIsGone) {
  HostRig r;
  r.factory.behaviour.autoOfferSdp.reset();
  r.start();
  auto pc = r.pc();
  pc->reportIceState(webrtc::kIceDisconnected);
  r.strand.runUntilIdle();
  r.host.reset();
  pc->completeOffer(sampleOfferSdp());
  r.strand.advance(std::chrono::seconds(5));
  EXPECT_TRUE(pc->localDescriptions().empty());
  EXPECT_EQ(pc->restartIceCalls(), 0);
  EXPECT_EQ(r.factory.peerConnections().size(), 1u);
}

}  // namespace
}  // namespace vq::testing
