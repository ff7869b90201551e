#include "session/ice_recovery.h"

#include <gtest/gtest.h>

#include "session_rig.h"

namespace vq::testing {
namespace {

using namespace webrtc;

struct IceRig : SessionRig {
  int rebuilds = 0;
  int resumes = 0;
  IceRecovery ice{{state, ops, strand,
                   [this] {
                     ++rebuilds;
                     ops.calls.push_back("createPeer");
                     makePc();
                   },
                   [this] {
                     ++resumes;
                     ops.calls.push_back("resumeSharing");
                   }}};

  explicit IceRig(bool restart = true) {
    factory.behaviour.supportsIceRestart = restart;
    delegate->ice = [this](IceConnectionState s) { ice.onIceConnectionStateChange(s); };
    makePc();
  }
  void report(IceConnectionState s) {
    pc()->reportIceState(s);
    strand.runUntilIdle();
  }
  int recoveries() const { return ops.count("makeOffer"); }
};

TEST(IceRecovery, Labels) {
  const std::vector<std::pair<int, std::string>> cases = {
      {0, "new"},          {1, "checking"}, {2, "connected"}, {3, "completed"}, {4, "failed"},
      {5, "disconnected"}, {6, "closed"},   {7, "count"},     {8, "unknown"},   {-1, "unknown"}};
  for (const auto& [n, label] : cases) EXPECT_EQ(iceStateLabel(n), label) << n;
}

TEST(IceRecovery, ReportsAreLoggedStoredAndShown) {
  IceRig r;
  r.report(kIceChecking);
  r.report(kIceConnected);
  EXPECT_EQ(r.log.lines, (std::vector<std::string>{"ICE state: checking (1)", "ICE state: connected (2)"}));
  EXPECT_EQ(r.state.iceState, kIceConnected);
  EXPECT_EQ(r.ops.calls, (std::vector<std::string>{"refreshStatusBar", "refreshStatusBar"}));
}

TEST(IceRecovery, RecoveryTimerScenarios) {
  // A step reports a state (>= 0) or advances the clock by -ms.
  struct Case {
    const char* name;
    std::vector<int> steps;
    int expected;
  };
  const std::vector<Case> cases = {
      {"disconnect healed within 2 s", {kIceDisconnected, -1500, kIceConnected, -5000}, 0},
      {"disconnect healed by completed", {kIceDisconnected, -1999, kIceCompleted, -5000}, 0},
      {"checking when the timer fires: nothing", {kIceDisconnected, -1000, kIceChecking, -5000}, 0},
      {"new and closed leave the timer running", {kIceDisconnected, -500, kIceNew, -500, kIceClosed, -999}, 0},
      {"still disconnected just before 2 s", {kIceDisconnected, -1999}, 0},
      {"not healed: exactly one recovery at 2 s", {kIceDisconnected, -2000, -10000}, 1},
      {"checking then disconnected before the first timer fires",
       {kIceDisconnected, -1000, kIceChecking, -500, kIceDisconnected, -1999},
       0},
      {"a second disconnect replaces the timer", {kIceDisconnected, -1000, kIceDisconnected, -1999, -1}, 1},
      {"failed: at once", {kIceFailed}, 1},
      {"failed during a disconnect: once, the timer is cancelled", {kIceDisconnected, -500, kIceFailed, -5000}, 1},
      {"every failure recovers, no limit", {kIceFailed, kIceFailed, kIceFailed}, 3},
  };
  for (const auto& c : cases) {
    IceRig r;
    for (int step : c.steps) {
      if (step >= 0)
        r.report(step);
      else
        r.advanceMs(-step);
    }
    EXPECT_EQ(r.recoveries(), c.expected) << c.name;
    EXPECT_EQ(r.pc()->restartIceCalls(), c.expected) << c.name;
  }
}

TEST(IceRecovery, RestartKeepsTheConnection) {
  IceRig r(/*restart=*/true);
  auto pc = r.pc();
  r.report(kIceFailed);
  EXPECT_EQ(r.state.pc, pc);
  EXPECT_EQ(pc->restartIceCalls(), 1);
  EXPECT_EQ(pc->closeCalls(), 0);
  EXPECT_TRUE(r.log.has("[ice] restartIce invoked"));
  EXPECT_EQ(r.ops.calls, (std::vector<std::string>{"refreshStatusBar", "createOrRefreshDataChannels", "makeOffer"}));
}

TEST(IceRecovery, RebuildWithoutRestart) {
  for (const bool sharing : {false, true}) {
    IceRig r(/*restart=*/false);
    r.state.sharingEnabled = sharing;
    auto old = r.pc();
    r.report(kIceFailed);
    EXPECT_EQ(old->closeCalls(), 1);
    EXPECT_EQ(old->restartIceCalls(), 0);
    EXPECT_NE(r.state.pc, old);
    EXPECT_EQ(r.state.pc, r.pc());
    EXPECT_TRUE(r.log.has("[ice] restartIce not available → rebuilding peer"));
    std::vector<std::string> expected{"refreshStatusBar", "createPeer", "startVideoSource"};
    if (sharing) expected.push_back("resumeSharing");
    expected.insert(expected.end(), {"createOrRefreshDataChannels", "makeOffer"});
    EXPECT_EQ(r.ops.calls, expected) << "sharing=" << sharing;
  }
}

TEST(IceRecovery, NothingWithoutAConnection) {
  IceRig r;
  r.state.pc.reset();
  r.run([&] { r.ice.attemptIceRecovery(); });
  EXPECT_TRUE(r.ops.calls.empty());
}

}  // namespace
}  // namespace vq::testing
