#include "session/peer_session.h"

#include <gtest/gtest.h>

#include "session_rig.h"

namespace vq::testing {
namespace {

using webrtc::IceCandidate;
using webrtc::IceServer;

struct PeerRig : SessionRig {
  PeerSession peer{{state, ops, strand, env, factory, sender(), delegate}};

  PeerRig() {
    delegate->candidate = [this](const IceCandidate& c) { peer.onLocalCandidate(c); };
  }
  std::shared_ptr<FakePeerConnection> created() {
    run([this] { peer.createPeer(); });
    return pc();
  }
};

std::string show(const std::vector<IceServer>& servers) {
  std::string out;
  for (const auto& s : servers) {
    out += "[";
    for (const auto& u : s.urls) out += u + " ";
    out += "user=" + s.username.value_or("(null)") + " cred=" + s.credential.value_or("(null)") + "]";
  }
  return out;
}

TEST(PeerSession, IceServersFromTheEnvironment) {
  using Env = std::map<std::string, std::string, std::less<>>;
  const IceServer stun{{"stun:stun.l.google.com:19302"}, std::nullopt, std::nullopt};
  struct Case {
    const char* name;
    Env env;
    std::vector<IceServer> expected;
  };
  const std::vector<Case> cases = {
      {"nothing set: the default STUN server", {}, {stun}},
      {"ICE_URLS trimmed, empty entries dropped, credentials on each",
       {{"ICE_URLS", " turn:t.example:3478?transport=udp ,, \tstun:s.example:3478\t"},
        {"ICE_USERNAME", "u"},
        {"ICE_CREDENTIAL", "c"}},
       {{{"turn:t.example:3478?transport=udp"}, "u", "c"}, {{"stun:s.example:3478"}, "u", "c"}}},
      {"ICE_URLS without credentials", {{"ICE_URLS", "stun:a"}}, {{{"stun:a"}, std::nullopt, std::nullopt}}},
      {"ICE_URLS set but empty: no servers at all", {{"ICE_URLS", " , "}, {"TURN_URL", "turn:x"}}, {}},
      {"TURN with all three",
       {{"TURN_URL", "turn:x"}, {"TURN_USERNAME", "u"}, {"TURN_CREDENTIAL", ""}},
       {stun, {{"turn:x"}, "u", ""}}},
      {"TURN without its credential", {{"TURN_URL", "turn:x"}, {"TURN_USERNAME", "u"}}, {stun}},
  };
  for (const auto& c : cases) {
    MapEnvironment env(c.env);
    EXPECT_EQ(show(iceConfigFromEnvironment(env).iceServers), show(c.expected)) << c.name;
  }
}

TEST(PeerSession, CreatePeerReadsTheEnvironmentAfreshAndMakesChannels) {
  PeerRig r;
  auto first = r.created();
  r.env.set("ICE_URLS", "stun:other");
  auto second = r.created();
  EXPECT_NE(first, second);
  EXPECT_EQ(r.state.pc, second);
  EXPECT_EQ(first->closeCalls(), 0);  // dropped, not closed
  EXPECT_EQ(first->config().iceServers.at(0).urls.at(0), "stun:stun.l.google.com:19302");
  EXPECT_EQ(second->config().iceServers.at(0).urls.at(0), "stun:other");
  EXPECT_EQ(r.ops.count("createOrRefreshDataChannels"), 2);
}

TEST(PeerSession, OfferIsRewrittenSetAndSent) {
  PeerRig r;
  r.state.lastMaxBitrateKbps = 1000;
  auto pc = r.created();
  r.run([&] { r.peer.makeOffer(); });
  ASSERT_EQ(pc->offersRequested(), 1);
  pc->completeOffer(sampleOfferSdp());
  r.strand.runUntilIdle();

  ASSERT_EQ(pc->localDescriptions().size(), 1u);
  const std::string& sdp = pc->localDescriptions()[0].sdp;
  EXPECT_NE(sdp.find("m=video 9 UDP/TLS/RTP/SAVPF 102 96 97 103\n"), std::string::npos);
  EXPECT_NE(sdp.find("x-google-min-bitrate=700;x-google-start-bitrate=850;x-google-max-bitrate=1000"),
            std::string::npos);
  ASSERT_EQ(r.sent.size(), 1u);
  EXPECT_EQ(r.sent[0], (Json{{"type", "offer"}, {"sdp", sdp}}));
}

TEST(PeerSession, OfferFailuresAreLoggedAndNothingIsSent) {
  struct Case {
    bool offerFails;
    std::string expectedLog;
  };
  for (const auto& c :
       std::vector<Case>{{true, "offer error: no encoder"}, {false, "setLocalDescription error: bad sdp"}}) {
    PeerRig r;
    auto pc = r.created();
    pc->behaviour.autoComplete = false;
    r.run([&] { r.peer.makeOffer(); });
    if (c.offerFails) {
      pc->failOffer("no encoder");
    } else {
      pc->completeOffer(sampleOfferSdp());
      r.strand.runUntilIdle();
      pc->completeSetLocal("bad sdp");
    }
    r.strand.runUntilIdle();
    EXPECT_TRUE(r.log.has(c.expectedLog)) << c.expectedLog;
    EXPECT_TRUE(r.sent.empty());
  }
}

TEST(PeerSession, OfferOfAReplacedConnectionIsDropped) {
  PeerRig r;
  auto old = r.created();
  r.run([&] { r.peer.makeOffer(); });
  r.created();
  old->completeOffer(sampleOfferSdp());
  r.strand.runUntilIdle();
  EXPECT_TRUE(old->localDescriptions().empty());
  EXPECT_TRUE(r.sent.empty());
}

TEST(PeerSession, LocalCandidatesAreSentAtOnce) {
  PeerRig r;
  auto pc = r.created();
  pc->emitCandidate({"candidate:1 1 udp 1 127.0.0.1 5000 typ host", "0", 0});
  pc->emitCandidate({"candidate:2 1 udp 1 127.0.0.1 5001 typ host", std::nullopt, 3});
  r.strand.runUntilIdle();
  ASSERT_EQ(r.sent.size(), 2u);
  EXPECT_EQ(r.sent[0],
            Json::parse(R"({"type":"ice","candidate":{"candidate":"candidate:1 1 udp 1 127.0.0.1 5000 typ host",
            "sdpMid":"0","sdpMLineIndex":0}})"));
  EXPECT_EQ(r.sent[1]["candidate"]["sdpMid"], nullptr);
  EXPECT_EQ(r.sent[1]["candidate"]["sdpMLineIndex"], 3);
}

TEST(PeerSession, RemoteCandidatesWaitForTheAnswerEvenWhenItFails) {
  for (const bool srdFails : {false, true}) {
    PeerRig r;
    auto pc = r.created();
    pc->behaviour.autoComplete = false;
    r.run([&] {
      r.peer.addRemoteCandidate({"a", "0", 0});
      r.peer.addRemoteCandidate({"b", std::nullopt, 1});
      r.peer.addRemoteCandidate({"a", "0", 0});  // kept twice, in order
    });
    EXPECT_TRUE(pc->addedCandidates().empty());
    EXPECT_EQ(r.state.pendingRemoteCandidates.size(), 3u);

    r.run([&] { r.peer.setRemoteAnswer("v=0 answer"); });
    EXPECT_TRUE(pc->addedCandidates().empty());  // not before the answer has been set
    if (!srdFails) pc->setHasRemoteDescription(true);
    pc->completeSetRemote(srdFails ? std::optional<std::string>("bad answer") : std::nullopt);
    r.strand.runUntilIdle();

    EXPECT_EQ(r.log.has("SRD error: bad answer"), srdFails);
    ASSERT_EQ(pc->addedCandidates().size(), 3u);
    EXPECT_EQ(pc->addedCandidates()[0].candidate, "a");
    EXPECT_EQ(pc->addedCandidates()[1].candidate, "b");
    EXPECT_EQ(pc->addedCandidates()[1].sdpMLineIndex, 1);
    EXPECT_TRUE(r.state.pendingRemoteCandidates.empty());
  }
}

TEST(PeerSession, CandidatesAfterTheAnswerAreAddedAtOnceAndErrorsLogged) {
  PeerRig r;
  auto pc = r.created();
  pc->setHasRemoteDescription(true);
  pc->behaviour.autoComplete = false;
  r.run([&] { r.peer.addRemoteCandidate({"late", "0", 0}); });
  ASSERT_EQ(pc->addedCandidates().size(), 1u);
  EXPECT_TRUE(r.state.pendingRemoteCandidates.empty());
  pc->completeAddCandidate("unknown ufrag");
  r.strand.runUntilIdle();
  EXPECT_TRUE(r.log.has("add candidate error: unknown ufrag"));
}

TEST(PeerSession, NothingHappensWithoutAConnection) {
  PeerRig r;
  r.run([&] {
    r.peer.makeOffer();
    r.peer.addRemoteCandidate({"a", "0", 0});
    r.peer.setRemoteAnswer("x");
  });
  EXPECT_TRUE(r.state.pendingRemoteCandidates.empty());
  EXPECT_TRUE(r.sent.empty());
}

}  // namespace
}  // namespace vq::testing
