#include "video/quality.h"

#include <gtest/gtest.h>

#include <vector>

#include "video_rig.h"

namespace vq {
namespace {

using testing::FakeVideoSource;
using videotest::VideoRig;
using Format = FakeVideoSource::Format;

struct Applied {
  std::string preset;
  int64_t w, h, fps, kbps;
  bool operator==(const Applied&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Applied& a) {
  return os << a.preset << " " << a.w << "x" << a.h << "@" << a.fps << " " << a.kbps;
}
Applied applied(const SessionState& s) {
  return {s.currentQualityPreset, s.lastTargetW, s.lastTargetH, s.lastTargetFps, s.lastMaxBitrateKbps};
}

TEST(Quality, PresetsOnTheIdleSource) {
  struct Case {
    std::string name;
    Applied expected;
    webrtc::DegradationPreference degradation;
    std::string hint;
  };
  const auto keepFps = webrtc::DegradationPreference::MaintainFramerate;
  const std::vector<Case> cases = {
      {"high", {"high", 1920, 1072, 60, 6000}, keepFps, "motion"},
      {"low", {"low", 960, 528, 30, 1200}, keepFps, "motion"},
      {"max", {"max", 3840, 2160, 60, 20000}, keepFps, "motion"},
      {"ultra", {"ultra", 2560, 1440, 60, 12000}, keepFps, "motion"},
      {"low_stable", {"low_stable", 1280, 720, 15, 1000}, webrtc::DegradationPreference::MaintainResolution, "detail"},
      {"Low", {"Low", 1280, 720, 30, 3000}, keepFps, "motion"},
      {"med", {"med", 1280, 720, 30, 3000}, keepFps, "motion"},
      // Not sharing: native falls back.
      {"native", {"native", 1280, 720, 30, 3000}, keepFps, "motion"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VideoRig r;
    r.startVideoSource();
    auto oldIdle = r.state.dummy;
    r.logs.lines.clear();
    r.preset(c.name);

    EXPECT_EQ(applied(r.state), c.expected);
    const Applied& e = c.expected;
    ASSERT_NE(r.state.dummy, oldIdle);
    EXPECT_EQ(r.state.dummy->width(), e.w);
    EXPECT_EQ(r.state.dummy->height(), e.h);
    EXPECT_EQ(r.state.dummy->fps(), e.fps);
    EXPECT_TRUE(r.state.dummy->running()) << "started whatever SHARE_IDLE_VIDEO says";
    EXPECT_FALSE(oldIdle->running());

    auto sender = r.sender();
    EXPECT_EQ(sender->track()->source(), r.state.dummy->source());
    ASSERT_EQ(sender->current.encodings.size(), 1u);
    EXPECT_EQ(sender->current.encodings[0].maxBitrateBps, e.kbps * 1000);
    EXPECT_EQ(sender->current.encodings[0].maxFramerate, e.fps);
    EXPECT_EQ(sender->current.encodings[0].scaleResolutionDownBy, 1.0);
    EXPECT_EQ(sender->current.degradationPreference, c.degradation);
    EXPECT_EQ(r.factory.tracks().back()->contentHint(), c.hint);
    EXPECT_EQ(r.ops.calls, (std::vector<std::string>{"refreshStatusBar", "makeOffer"}));
    EXPECT_EQ(r.logs.withPrefix("[quality] changed"),
              std::vector<std::string>{"[quality] changed → " + std::to_string(e.w) + "x" + std::to_string(e.h) + "@" +
                                       std::to_string(e.fps) + " kbps=" + std::to_string(e.kbps) +
                                       " preset=" + e.preset});
    EXPECT_FALSE(r.state.preferredCodecName);
  }
}

TEST(Quality, AutoPicksByTheFirstScreen) {
  struct Case {
    std::vector<Rect> screens;
    std::string picked;
  };
  const std::vector<Case> cases = {
      {{{0, 0, 1440, 900}, {1440, 0, 3840, 2160}}, "medium"},  // the first screen decides
      {{}, "high"},
      {{{0, 0, 2560, 1440}}, "ultra"},
      {{{0, 0, 1024, 600}}, "low"},
  };
  for (const auto& c : cases) {
    VideoRig r;
    r.screens.clear();
    uint32_t id = 1;
    for (const auto& s : c.screens) r.screens.addScreen(s, id++);
    EXPECT_EQ(r.quality.pickAutoPreset(), c.picked);
    r.preset("auto");
    EXPECT_EQ(r.state.currentQualityPreset, c.picked);
  }
}

TEST(Quality, RepeatedPresetLogsOnceButRenegotiatesEachTime) {
  VideoRig r;
  r.startVideoSource();
  r.preset("high");
  auto first = r.state.dummy;
  r.preset("high");
  EXPECT_NE(r.state.dummy, first);
  EXPECT_EQ(r.logs.countPrefix("[quality] changed"), 1);
  EXPECT_EQ(r.ops.count("makeOffer"), 2);
  EXPECT_EQ(r.ops.count("refreshStatusBar"), 1);
}

TEST(Quality, GamingPrefersVp8UntilChangedElsewhere) {
  VideoRig r;
  r.startVideoSource();
  r.preset("gaming");
  EXPECT_EQ(applied(r.state), (Applied{"gaming", 1920, 1072, 60, 15000}));
  EXPECT_EQ(r.state.preferredCodecName, "vp8");
  r.preset("high");
  EXPECT_EQ(r.state.preferredCodecName, "vp8");
}

TEST(Quality, EverySenderGetsTheLimits) {
  VideoRig r;
  r.startVideoSource();
  r.pc()->addSendOnlyTransceiver(nullptr);
  auto extraSender = r.pc()->transceivers().back()->fakeSender();
  extraSender->current.encodings.clear();
  r.env.set("CONTENT_HINT", "detail");
  r.preset("ultra");
  for (const auto& sender : {r.sender(), extraSender}) {
    ASSERT_EQ(sender->current.encodings.size(), 1u) << "an encoding is added where there is none";
    EXPECT_EQ(sender->current.encodings[0].maxBitrateBps, 12'000'000);
    EXPECT_EQ(sender->current.encodings[0].maxFramerate, 60);
    EXPECT_EQ(sender->current.degradationPreference, webrtc::DegradationPreference::MaintainFramerate);
  }
  EXPECT_EQ(r.factory.tracks().back()->contentHint(), "detail");
}

TEST(Quality, WithoutASenderTheNewIdleSourceStillStarts) {
  VideoRig r;
  r.preset("low");
  ASSERT_TRUE(r.state.dummy);
  EXPECT_TRUE(r.state.dummy->running());
  EXPECT_EQ(r.state.dummy->width(), 960);
  EXPECT_EQ(r.ops.count("makeOffer"), 1);
}

struct SharingRig : VideoRig {
  // Shares display 1 with the given pixel bounds.
  explicit SharingRig(Rect bounds) {
    screens.setDisplays({{{{0, 0, 1920, 1080}, 1}, std::nullopt, 0}, {{{1920, 0, 1280, 800}, 2}, bounds, 0}});
    env.set("DISPLAY_INDEX", "1");
    startVideoSource();
    startSharing();
    ops.clear();
    logs.lines.clear();
  }
  FakeVideoSource& screenSource() {
    for (const auto& s : factory.sources()) {
      if (s == state.screenSource->source()) return *s;
    }
    throw std::logic_error("no screen source");
  }
};

TEST(Quality, PresetsWhileSharingFollowTheDisplayAspect) {
  struct Case {
    std::string preset;
    Rect bounds;
    Applied expected;
    std::vector<std::string> bucketLog;
  };
  const std::vector<Case> cases = {
      {"high", {1920, 0, 2560, 1600}, {"high", 1728, 1072, 60, 6000}, {}},
      {"medium", {1920, 0, 1920, 1080}, {"medium", 1280, 720, 30, 3000}, {}},
      {"native",
       {1920, 0, 2560, 1600},
       {"native", 2560, 1600, 60, 24576},
       {"[quality] native bucket → 2560x1600@60 kbps≈24576"}},
      {"native",
       {1920, 0, 5120, 2880},
       {"native", 3840, 2160, 60, 40000},
       {"[quality] native bucket → 3840x2160@60 kbps≈40000"}},
      {"native",
       {1920, 0, 1440, 900},
       {"native", 1440, 896, 60, 7776},
       {"[quality] native bucket → 1440x900@60 kbps≈7776"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.preset + " on " + rectText(c.bounds));
    SharingRig r(c.bounds);
    ASSERT_TRUE(r.state.useScreenSource);
    const auto idle = r.state.dummy;
    const std::size_t captures = r.capturers.captures().size();
    r.preset(c.preset);
    EXPECT_EQ(applied(r.state), c.expected);
    EXPECT_EQ(r.logs.withPrefix("[quality] native"), c.bucketLog);
    EXPECT_EQ(r.state.dummy, idle) << "the idle source is left alone while sharing";

    const Applied& e = c.expected;
    EXPECT_EQ(r.screenSource().adaptedFormats().back(),
              (Format{static_cast<int>(e.w), static_cast<int>(e.h), static_cast<int>(e.fps)}));
    ASSERT_EQ(r.capturers.captures().size(), captures + 1) << "capture restarted";
    EXPECT_EQ(r.capturers.live(), 1);
    EXPECT_EQ(r.capturers.last().config().fps, e.fps);
    EXPECT_EQ(r.ops.calls, (std::vector<std::string>{"refreshStatusBar", "makeOffer"}));
  }
}

TEST(Quality, ChangesWhileTheShareStartsKeepTheScreenTrack) {
  for (bool preset : {true, false}) {
    SCOPED_TRACE(preset ? "preset" : "video params");
    VideoRig r;
    r.startVideoSource();
    r.capturers.autoStart = false;
    r.startSharing();
    ASSERT_FALSE(r.state.useScreenSource);
    const auto idle = r.state.dummy;
    if (preset) {
      r.preset("low");
    } else {
      r.params(std::nullopt, 30, 800, 600);
    }
    EXPECT_EQ(r.state.dummy, idle);
    EXPECT_EQ(r.sender()->track()->source(), r.state.screenSource->source());
    ASSERT_EQ(r.capturers.captures().size(), 2u) << "the starting capture is reconfigured";
    for (const auto& c : r.capturers.captures()) c->completeStart();
    r.run();
    EXPECT_TRUE(r.state.useScreenSource);
    EXPECT_EQ(r.capturers.live(), 1);
  }
}

TEST(Quality, NativeWithoutMeasurableDisplayFallsBack) {
  SharingRig r({1920, 0, 2560, 1600});
  r.screens.setDisplays({{{{0, 0, 2560, 1600}, std::nullopt}, std::nullopt, 0}});
  r.preset("native");
  EXPECT_EQ(applied(r.state), (Applied{"native", 1280, 720, 30, 3000}));
  EXPECT_TRUE(r.logs.withPrefix("[quality] native").empty());
}

TEST(Quality, ScreenReconfigurationAfterTheHostIsGoneDoesNothing) {
  SharingRig r({1920, 0, 1920, 1080});
  auto sharing = std::make_unique<Sharing>(r.state, r.ops, r.ports, r.input);
  auto quality = std::make_unique<Quality>(r.state, r.ops, r.ports, *sharing);
  r.capturers.autoStart = false;
  r.onStrand([&] { quality->applyQualityPreset("high"); });
  r.ops.clear();
  quality.reset();
  sharing.reset();
  r.capturers.last().completeStart();
  r.run();
  EXPECT_TRUE(r.ops.calls.empty());
}

TEST(Quality, VideoParamsBitrateAndFrameRate) {
  struct Case {
    std::optional<int64_t> kbps, fps;
    std::pair<int64_t, int64_t> stored;
    int64_t expKbps, expFps;
    std::optional<int64_t> expMaxFramerate;
  };
  const std::vector<Case> cases = {
      {std::nullopt, 30, {1280, 720}, 2764, 30, 30},
      {std::nullopt, 30, {640, 360}, 2000, 30, 30},  // 691 raised to the floor
      {std::nullopt, 120, {3840, 2160}, 40000, 120, 120},
      {500, std::nullopt, {1280, 720}, 500, 30, 60},  // explicit, unclamped; frame rate untouched
      {90000, 24, {1280, 720}, 90000, 24, 24},
  };
  for (const auto& c : cases) {
    VideoRig r;
    r.startVideoSource();
    r.state.lastTargetW = c.stored.first;
    r.state.lastTargetH = c.stored.second;
    r.logs.lines.clear();
    r.params(c.kbps, c.fps, std::nullopt, std::nullopt);
    SCOPED_TRACE(c.expKbps);
    auto sender = r.sender();
    EXPECT_EQ(sender->current.encodings[0].maxBitrateBps, c.expKbps * 1000);
    EXPECT_EQ(sender->current.encodings[0].maxFramerate, c.expMaxFramerate);
    EXPECT_EQ(r.state.lastMaxBitrateKbps, c.expKbps);
    EXPECT_EQ(r.state.lastTargetFps, c.expFps);
    EXPECT_EQ(r.ops.calls, (std::vector<std::string>{"makeOffer", "refreshStatusBar"}));
    EXPECT_EQ(r.logs.withPrefix("[quality] changed"),
              std::vector<std::string>{"[quality] changed → " + std::to_string(c.stored.first) + "x" +
                                       std::to_string(c.stored.second) + "@" + std::to_string(c.expFps) +
                                       " kbps=" + std::to_string(c.expKbps) + " preset=auto"});
    EXPECT_EQ(sender->current.degradationPreference, webrtc::DegradationPreference::MaintainFramerate);
  }
}

TEST(Quality, VideoParamsThatChangeNothing) {
  VideoRig r;
  r.startVideoSource();
  r.ops.clear();
  const auto before = applied(r.state);
  r.params(std::nullopt, std::nullopt, 1920, std::nullopt);  // width alone
  r.params(std::nullopt, std::nullopt, std::nullopt, 1080);
  r.params(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  EXPECT_TRUE(r.ops.calls.empty());
  EXPECT_EQ(applied(r.state), before);

  // Same bitrate as stored: an offer, but no "changed" line.
  r.logs.lines.clear();
  r.params(3000, std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(r.ops.calls, std::vector<std::string>{"makeOffer"});
  EXPECT_TRUE(r.logs.withPrefix("[quality] changed").empty());

  // Without a sender nothing is written and no offer is made.
  VideoRig bare;
  bare.params(500, 30, std::nullopt, std::nullopt);
  EXPECT_TRUE(bare.ops.calls.empty());
  EXPECT_EQ(bare.state.lastMaxBitrateKbps, 3000);
}

TEST(Quality, VideoParamsResizeTheIdleSource) {
  VideoRig r;
  r.startVideoSource();
  r.preset("low_stable");
  r.ops.clear();
  r.logs.lines.clear();
  r.params(std::nullopt, std::nullopt, 1000, 700);
  ASSERT_TRUE(r.state.dummy);
  EXPECT_EQ(r.state.dummy->width(), 1000);
  EXPECT_EQ(r.state.dummy->height(), 700);
  EXPECT_EQ(r.state.dummy->fps(), 60);
  EXPECT_TRUE(r.state.dummy->running());
  EXPECT_EQ(r.sender()->track()->source(), r.state.dummy->source());
  EXPECT_EQ(r.state.lastTargetW, 1000);
  EXPECT_EQ(r.state.lastTargetH, 700);
  EXPECT_EQ(r.state.lastTargetFps, 15) << "unchanged without fps";
  EXPECT_EQ(r.ops.calls, std::vector<std::string>{"makeOffer"});
  EXPECT_TRUE(r.logs.withPrefix("[quality] changed").empty());
  EXPECT_EQ(r.logs.withPrefix("[quality] degradationPreference"),
            std::vector<std::string>{"[quality] degradationPreference=maintain-resolution"})
      << "the current preset's rule";

  // Explicit sizes are passed on as they are, with the frame rate when given.
  r.params(std::nullopt, 24, 1001, 555);
  EXPECT_EQ(r.state.dummy->width(), 1001);
  EXPECT_EQ(r.state.dummy->fps(), 24);
  EXPECT_EQ(r.state.lastTargetFps, 24);
}

TEST(Quality, VideoParamsResizeTheScreenCapture) {
  SharingRig r({1920, 0, 2560, 1600});
  r.params(8000, std::nullopt, 1000, 700);
  EXPECT_EQ(r.screenSource().adaptedFormats().back(), (Format{1000, 700, 60}));
  EXPECT_EQ(r.capturers.last().config().fps, 60);
  EXPECT_EQ(r.capturers.live(), 1);
  EXPECT_EQ(r.state.lastMaxBitrateKbps, 8000);
  EXPECT_EQ(r.state.lastTargetW, 1000);
  EXPECT_EQ(r.ops.calls, std::vector<std::string>{"makeOffer"});
}

TEST(Quality, VideoParamsOutOfRangeAreIgnored) {
  struct Case {
    std::optional<int64_t> kbps, fps, w, h;
    std::string log;
  };
  const int64_t big = int64_t{1} << 32;
  const std::vector<Case> cases = {
      {0, std::nullopt, std::nullopt, std::nullopt, "maxBitrateKbps=0 is not positive"},
      {-5, 30, std::nullopt, std::nullopt, "maxBitrateKbps=-5 is not positive"},
      {std::nullopt, 0, std::nullopt, std::nullopt, "fps=0 is not positive"},
      {std::nullopt, std::nullopt, 0, 720, "width=0 is not positive"},
      {std::nullopt, std::nullopt, 1280, -720, "height=-720 is not positive"},
      {INT64_MAX / 1000 + 1, std::nullopt, std::nullopt, std::nullopt,
       "maxBitrateKbps=9223372036854776 is too large"},
      {std::nullopt, 60, big, big, "4294967296x4294967296@60 is too large"},
      {std::nullopt, INT64_MAX, std::nullopt, std::nullopt, "1280x720@9223372036854775807 is too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log);
    VideoRig r;
    r.startVideoSource();
    r.ops.clear();
    r.logs.lines.clear();
    const auto before = applied(r.state);
    const auto idle = r.state.dummy;
    r.params(c.kbps, c.fps, c.w, c.h);
    EXPECT_EQ(r.logs.lines, std::vector<std::string>{"[quality] video_params ignored: " + c.log});
    EXPECT_TRUE(r.ops.calls.empty());
    EXPECT_EQ(applied(r.state), before);
    EXPECT_EQ(r.state.dummy, idle);
    EXPECT_FALSE(r.sender()->current.encodings[0].maxBitrateBps);
  }
}

}  // namespace
}  // namespace vq
