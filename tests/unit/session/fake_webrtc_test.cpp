// The fake stack behaves like the real adapter where the session relies on it:
// nothing is delivered inside the call, answers need an outstanding offer, and
// closing a connection closes its channels but silences its ICE events.

#include "fakes/fake_webrtc.h"

#include <gtest/gtest.h>

#include "fakes/fake_session_ops.h"
#include "fakes/manual_executor.h"

namespace vq::testing {
namespace {

struct Recorder final : webrtc::PeerConnectionDelegate {
  std::vector<std::string> events;
  void onSignalingStateChange(webrtc::SignalingState s) override {
    events.push_back("signaling " + std::string(webrtc::signalingStateName(s)));
  }
  void onIceConnectionStateChange(webrtc::IceConnectionState s) override {
    events.push_back("ice " + std::to_string(s));
  }
  void onIceCandidate(const webrtc::IceCandidate& c) override { events.push_back("candidate " + c.candidate); }
  void onDataChannelStateChange(const std::shared_ptr<webrtc::DataChannel>& c) override {
    events.push_back("dc " + c->label() + " " + std::to_string(static_cast<int>(c->state())));
  }
  void onDataChannelMessage(const std::shared_ptr<webrtc::DataChannel>& c, const webrtc::DataBuffer& b) override {
    events.push_back("msg " + c->label() + " " + b.data);
  }
};

TEST(FakeWebrtc, DeliversOnTheExecutorAndChecksAnswerState) {
  ManualClock clock;
  ManualExecutor strand(clock);
  FakePeerConnectionFactory factory(strand);
  auto delegate = std::make_shared<Recorder>();
  auto pc = factory.createPeerConnection({}, delegate);
  auto fake = factory.lastPeerConnection();

  std::optional<std::string> offer;
  pc->createOffer([&](std::optional<std::string> sdp, std::string) { offer = sdp; });
  EXPECT_TRUE(fake->completeOffer("v=0"));
  EXPECT_FALSE(offer);  // not inside the call
  strand.runUntilIdle();
  EXPECT_EQ(offer, "v=0");

  std::vector<std::optional<std::string>> results;
  pc->setRemoteDescription(webrtc::SdpType::Answer, "a", [&](auto e) { results.push_back(e); });
  pc->setLocalDescription(webrtc::SdpType::Offer, "o", [&](auto e) { results.push_back(e); });
  pc->setRemoteDescription(webrtc::SdpType::Answer, "a", [&](auto e) { results.push_back(e); });
  strand.runUntilIdle();
  ASSERT_EQ(results.size(), 3u);
  EXPECT_TRUE(results[0].has_value());  // no offer outstanding yet
  EXPECT_FALSE(results[1]);
  EXPECT_FALSE(results[2]);
  EXPECT_EQ(pc->signalingState(), webrtc::SignalingState::Stable);
  EXPECT_TRUE(pc->hasRemoteDescription());
}

TEST(FakeWebrtc, CloseClosesChannelsAndSilencesIce) {
  ManualClock clock;
  ManualExecutor strand(clock);
  FakePeerConnectionFactory factory(strand);
  auto delegate = std::make_shared<Recorder>();
  auto pc = factory.createPeerConnection({}, delegate);
  auto dc = pc->createDataChannel("control", {});
  factory.lastPeerConnection()->channel("control")->open();
  dc->send({"dropped? no", false});
  factory.lastPeerConnection()->channel("control")->injectMessage("hi");
  strand.runUntilIdle();
  pc->close();
  factory.lastPeerConnection()->reportIceState(webrtc::kIceFailed);
  strand.runUntilIdle();
  EXPECT_EQ(delegate->events,
            (std::vector<std::string>{"dc control 1", "msg control hi", "dc control 3", "signaling closed"}));
  dc->send({"late", false});
  auto fakeDc = factory.lastPeerConnection()->channel("control");
  EXPECT_EQ(fakeDc->sentTexts(), std::vector<std::string>{"dropped? no"});
  EXPECT_EQ(fakeDc->droppedSends(), 1);
}

TEST(FakeSessionOps, RecordsCallsAndArguments) {
  FakeSessionOps ops;
  int offers = 0;
  ops.onCall = [&](const std::string& name) { offers += name == "makeOffer"; };
  ops.applyVideoParams(100, std::nullopt, 640, 480);
  ops.makeOffer();
  EXPECT_EQ(ops.calls, (std::vector<std::string>{"applyVideoParams", "makeOffer"}));
  EXPECT_EQ(ops.videoParams[0], (FakeSessionOps::VideoParams{100, std::nullopt, 640, 480}));
  EXPECT_EQ(offers, 1);
}

}  // namespace
}  // namespace vq::testing
