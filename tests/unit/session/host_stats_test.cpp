#include "services/host_stats.h"

#include <gtest/gtest.h>

#include "session_rig.h"

namespace vq::testing {
namespace {

TEST(HostStats, ReportsTheStreamingState) {
  struct Case {
    std::string room;
    bool screen;
    int64_t lastCapture;  // < 0: no seam given
  };
  for (const auto& c : std::vector<Case>{{"demo", false, -1}, {"ab12", true, 123456789}}) {
    SessionState state;
    state.roomId = c.room;
    state.useScreenSource = c.screen;
    state.currentQualityPreset = "high";
    state.lastTargetW = 1920;
    state.lastTargetH = 1080;
    state.lastTargetFps = 60;
    state.lastMaxBitrateKbps = 8000;
    state.displayIndexUsed = 1;
    HostStats stats(
        state, c.lastCapture < 0 ? std::function<int64_t()>() : [&] { return c.lastCapture; });

    ManualClock clock;
    ManualExecutor strand(clock);
    FakePeerConnectionFactory factory(strand);
    auto pc = factory.createPeerConnection({}, {});
    auto dc = std::static_pointer_cast<FakeDataChannel>(pc->createDataChannel("control_reliable", {}));
    dc->setStateSilently(webrtc::DataChannelState::Open);
    stats.sendHostStats(dc);
    ASSERT_EQ(dc->sentTexts().size(), 1u);
    EXPECT_EQ(Json::parse(dc->sentTexts()[0]), (Json{{"type", "host_stats"},
                                                     {"preset", "high"},
                                                     {"width", 1920},
                                                     {"height", 1080},
                                                     {"fps", 60},
                                                     {"maxKbps", 8000},
                                                     {"capture", c.screen ? "screen" : "dummy"},
                                                     {"displayIndex", 1},
                                                     {"lastCaptureNs", std::max<int64_t>(c.lastCapture, 0)},
                                                     {"room", c.room},
                                                     {"demo", c.room == "demo"},
                                                     {"sys", Json::object()}}));
  }
}

}  // namespace
}  // namespace vq::testing
