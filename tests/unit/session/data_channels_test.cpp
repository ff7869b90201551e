#include "session/data_channels.h"

#include <gtest/gtest.h>

#include "session_rig.h"

namespace vq::testing {
namespace {

using webrtc::DataChannelState;

struct ChannelRig : SessionRig {
  DataChannels channels{state, ops, strand, screens};

  ChannelRig() {
    delegate->channelState = [this](const std::shared_ptr<webrtc::DataChannel>& c) {
      channels.onDataChannelStateChange(c);
    };
    makePc();
    run([this] { channels.createOrRefreshDataChannels(); });
  }
  std::shared_ptr<FakeDataChannel> control() const { return pc()->channel("control"); }
  std::shared_ptr<FakeDataChannel> reliable() const { return pc()->channel("control_reliable"); }
  int statsSent() const { return ops.count("sendHostStats"); }
};

TEST(DataChannels, CreatesBothChannels) {
  ChannelRig r;
  ASSERT_EQ(r.pc()->channels().size(), 2u);
  EXPECT_FALSE(r.control()->init().ordered);
  EXPECT_EQ(r.control()->init().maxPacketLifeTimeMs, 70);
  EXPECT_TRUE(r.reliable()->init().ordered);
  EXPECT_FALSE(r.reliable()->init().maxPacketLifeTimeMs);
  EXPECT_FALSE(r.reliable()->init().maxRetransmits);
  EXPECT_EQ(r.state.controlDC, r.control());
  EXPECT_EQ(r.state.controlReliableDC, r.reliable());
  EXPECT_EQ(r.log.lines, (std::vector<std::string>{"[dc] created label=control (unordered,maxPacketLifeTime=70ms)",
                                                   "[dc] created label=control_reliable (reliable)"}));
}

TEST(DataChannels, CreationFailureLeavesTheFieldsEmpty) {
  SessionRig r;
  DataChannels channels{r.state, r.ops, r.strand, r.screens};
  r.factory.behaviour.failDataChannels = true;
  r.makePc();
  r.run([&] { channels.createOrRefreshDataChannels(); });
  EXPECT_FALSE(r.state.controlDC);
  EXPECT_FALSE(r.state.controlReliableDC);
  EXPECT_EQ(r.log.lines, (std::vector<std::string>{"[dc] failed to create datachannel control",
                                                   "[dc] failed to create datachannel control_reliable"}));
  r.state.pc.reset();
  r.run([&] { channels.createOrRefreshDataChannels(); });  // no connection: nothing
  EXPECT_EQ(r.log.lines.size(), 2u);
}

TEST(DataChannels, EitherOpeningOrderGivesOneDisplayInfoAndOneTimer) {
  for (const bool reliableFirst : {false, true}) {
    ChannelRig r;
    r.screens.addScreen({0, 0, 1920, 1080}, 1);
    r.screens.addScreen({1920, 0, 1280, 1024}, 2);
    r.state.displayIndexUsed = 1;
    auto first = reliableFirst ? r.reliable() : r.control();
    auto second = reliableFirst ? r.control() : r.reliable();
    first->open();
    r.advanceMs(100);
    second->open();
    r.strand.runUntilIdle();

    EXPECT_EQ(r.log.count("[dc] state=1 label="), 2);
    ASSERT_EQ(r.reliable()->sentTexts().size(), 1u);
    EXPECT_EQ(Json::parse(r.reliable()->sentTexts()[0]),
              Json::parse(R"({"type":"display_info","count":2,"current":1})"));
    EXPECT_TRUE(r.control()->sentTexts().empty());
    EXPECT_EQ(r.ops.count("startCursorMonitoring"), 1);
    EXPECT_EQ(r.statsSent(), 1);  // at once, on reliable

    // One timer: four ticks a second after the last opening, all on reliable.
    r.advanceMs(1000);
    EXPECT_EQ(r.statsSent(), 5);
    for (const auto& c : r.ops.hostStatsChannels) EXPECT_EQ(c, r.reliable());
  }
}

TEST(DataChannels, StatsTimerSendsOnlyWhileReliableIsOpen) {
  ChannelRig r;
  r.control()->open();
  r.strand.runUntilIdle();
  r.advanceMs(249);
  EXPECT_EQ(r.statsSent(), 0);
  r.reliable()->setStateSilently(DataChannelState::Open);  // open, not yet reported
  r.advanceMs(1);
  EXPECT_EQ(r.statsSent(), 1);  // first tick at 250 ms
  r.reliable()->setStateSilently(DataChannelState::Closing);
  r.advanceMs(500);
  EXPECT_EQ(r.statsSent(), 1);  // the timer keeps running but sends nothing
  r.reliable()->setStateSilently(DataChannelState::Open);
  r.advanceMs(250);
  EXPECT_EQ(r.statsSent(), 2);
}

TEST(DataChannels, ClosingOneChannelResetsControlAndRecreatesIt) {
  struct Case {
    const char* label;
    bool stopsCursor;
  };
  for (const auto& c : std::vector<Case>{{"control", false}, {"control_reliable", true}}) {
    ChannelRig r;
    r.control()->open();
    r.reliable()->open();
    r.strand.runUntilIdle();
    r.state.controlEnabled = r.state.controlAuthed = true;
    r.ops.clear();
    r.log.lines.clear();
    auto closing = r.pc()->channel(c.label);
    auto other = r.pc()->channel(std::string(c.label) == "control" ? "control_reliable" : "control");

    closing->setState(DataChannelState::Closed);
    r.strand.runUntilIdle();

    EXPECT_FALSE(r.state.controlEnabled) << c.label;
    EXPECT_FALSE(r.state.controlAuthed) << c.label;
    EXPECT_FALSE(r.state.hostStatsTimer) << c.label;
    EXPECT_EQ(r.ops.count("stopCursorMonitoring"), c.stopsCursor ? 1 : 0) << c.label;
    EXPECT_EQ(r.ops.count("makeOffer"), 1) << c.label;
    EXPECT_EQ(r.pc()->channels().size(), 3u) << c.label;  // only the closed one re-created
    auto replacement = r.pc()->channel(c.label);
    EXPECT_NE(replacement, closing);
    EXPECT_EQ(replacement->state(), DataChannelState::Connecting);
    EXPECT_EQ(std::string(c.label) == "control" ? r.state.controlDC : r.state.controlReliableDC, replacement);
    EXPECT_EQ(std::string(c.label) == "control" ? r.state.controlReliableDC : r.state.controlDC, other);
    EXPECT_EQ(r.log.lines.at(0), std::string("[dc] state=3 label=") + c.label);
    EXPECT_TRUE(r.log.has("[control] reset state on channel close"));

    // The stopped timer does not come back by itself.
    r.advanceMs(1000);
    EXPECT_EQ(r.statsSent(), 0) << c.label;
  }
}

TEST(DataChannels, RefreshKeepsLiveAndClosingChannelsAndReplacesClosedOnes) {
  ChannelRig r;
  auto control = r.control();
  auto reliable = r.reliable();
  control->setStateSilently(DataChannelState::Closing);
  reliable->setStateSilently(DataChannelState::Closed);
  r.run([&] { r.channels.createOrRefreshDataChannels(); });
  EXPECT_EQ(r.state.controlDC, control);
  EXPECT_EQ(control->closeCalls(), 0);
  EXPECT_EQ(reliable->closeCalls(), 1);
  EXPECT_NE(r.state.controlReliableDC, reliable);
  EXPECT_EQ(r.state.controlReliableDC, r.reliable());
  EXPECT_EQ(r.pc()->channels().size(), 3u);
  EXPECT_EQ(r.ops.count("makeOffer"), 0);  // the caller offers
}

TEST(DataChannels, RepeatedClosedReportIsHandledOnce) {
  ChannelRig r;
  auto control = r.control();
  control->open();
  control->setState(DataChannelState::Closed);  // both reports read "closed"
  r.strand.runUntilIdle();
  EXPECT_EQ(r.log.count("[dc] state=3 label=control"), 2);
  EXPECT_EQ(r.log.count("[control] reset state on channel close"), 1);
  EXPECT_EQ(r.ops.count("makeOffer"), 1);
  EXPECT_EQ(r.pc()->channels().size(), 3u);
  EXPECT_EQ(r.state.controlDC, r.control());
}

TEST(DataChannels, LateCloseOfAnOldChannelClearsTheFieldItsLabelNames) {
  ChannelRig r;
  auto oldControl = r.control();
  r.makePc();  // a rebuilt connection
  r.state.controlDC.reset();
  r.state.controlReliableDC.reset();
  r.run([&] { r.channels.createOrRefreshDataChannels(); });
  auto newControl = r.control();
  oldControl->setState(DataChannelState::Closed);
  r.strand.runUntilIdle();
  EXPECT_NE(r.state.controlDC, newControl);
  EXPECT_EQ(r.state.controlDC, r.control());
  EXPECT_EQ(r.pc()->channels().size(), 3u);
  EXPECT_EQ(r.ops.count("makeOffer"), 1);
}

TEST(DataChannels, OtherLabelsOnlyStopTheTimer) {
  ChannelRig r;
  auto extra = std::static_pointer_cast<FakeDataChannel>(r.pc()->createDataChannel("extra", {}));
  r.state.controlEnabled = true;
  extra->open();
  r.strand.runUntilIdle();
  EXPECT_TRUE(r.state.hostStatsTimer);
  extra->setState(DataChannelState::Closed);
  r.strand.runUntilIdle();
  EXPECT_FALSE(r.state.hostStatsTimer);
  EXPECT_TRUE(r.state.controlEnabled);
  EXPECT_EQ(r.ops.count("makeOffer"), 0);
}

}  // namespace
}  // namespace vq::testing
