#include "video/sharing.h"

#include <gtest/gtest.h>

#include <vector>

#include "video_rig.h"

namespace vq {
namespace {

using testing::FakeVideoSource;
using videotest::VideoRig;

using Format = FakeVideoSource::Format;

std::shared_ptr<webrtc::VideoSource> trackSource(const std::shared_ptr<webrtc::VideoTrack>& t) {
  return t ? t->source() : nullptr;
}

TEST(Sharing, StartVideoSourceFeedsVideo0FromTheIdleSource) {
  VideoRig r;
  r.startVideoSource();
  ASSERT_TRUE(r.state.dummy);
  EXPECT_EQ(r.state.dummy->width(), 1280);
  EXPECT_EQ(r.state.dummy->height(), 720);
  EXPECT_EQ(r.state.dummy->fps(), 60);
  EXPECT_FALSE(r.state.dummy->running()) << "the idle source sends nothing unless asked";
  EXPECT_FALSE(r.state.useScreenSource);

  ASSERT_EQ(r.pc()->transceivers().size(), 1u);
  auto sender = r.sender();
  EXPECT_EQ(r.state.videoSender, sender);
  EXPECT_EQ(sender->track()->id(), "video0");
  EXPECT_EQ(trackSource(sender->track()), r.state.dummy->source());
  ASSERT_EQ(sender->current.encodings.size(), 1u);
  EXPECT_EQ(sender->current.encodings[0].maxFramerate, 60);
  EXPECT_FALSE(sender->current.encodings[0].maxBitrateBps) << "no bitrate until a preset is applied";
  EXPECT_EQ(sender->current.degradationPreference, webrtc::DegradationPreference::MaintainFramerate);
  EXPECT_EQ(r.factory.tracks().back()->hintsSet, std::vector<std::string>{"motion"});
  EXPECT_EQ(r.logs.withPrefix("[quality]"),
            (std::vector<std::string>{"[quality] degradationPreference=maintain-framerate",
                                      "[quality] contentHint=motion"}));
  EXPECT_TRUE(r.ops.calls.empty()) << "startVideoSource makes no offer of its own";
}

TEST(Sharing, StartVideoSourceReadsTheConfiguration) {
  struct Case {
    std::map<std::string, std::string> env;
    std::vector<Rect> screens;
    int64_t expW, expH, expFps, expIndex;
  };
  const std::vector<Rect> one = {{0, 0, 1920, 1080}};
  const std::vector<Rect> two = {{0, 0, 1920, 1080}, {1920, 0, 1440, 900}};
  const std::vector<Case> cases = {
      {{{"WIDTH", "3840"}, {"HEIGHT", "2160"}}, one, 1920, 1080, 60, 0},
      {{{"WIDTH", "1000"}, {"HEIGHT", "1000"}}, {{0, 0, 1440, 900}}, 900, 900, 60, 0},
      {{{"WIDTH", "1281"}, {"FPS", "30"}}, one, 1280, 720, 30, 0},
      {{{"DISPLAY_INDEX", "-4"}}, one, 1280, 720, 60, 0},
      // The idle frame is fitted to the display that will be shared.
      {{{"DISPLAY_INDEX", "1"}, {"WIDTH", "1000"}, {"HEIGHT", "1000"}}, two, 900, 900, 60, 1},
      // Out of range: stored as asked, measured on the first display.
      {{{"DISPLAY_INDEX", "+7"}, {"WIDTH", "1000"}, {"HEIGHT", "1000"}}, two, 1000, 1000, 60, 7},
      // Unparsable values count as not set.
      {{{"FPS", "abc"}, {"WIDTH", " 1280"}, {"HEIGHT", "7e2"}, {"DISPLAY_INDEX", ""}}, one, 1280, 720, 60, 0},
      // No screen at all: measured as 1280x720.
      {{{"WIDTH", "1920"}, {"HEIGHT", "1080"}}, {}, 1280, 720, 60, 0},
  };
  for (const auto& c : cases) {
    VideoRig r;
    r.screens.clear();
    uint32_t id = 1;
    for (const auto& s : c.screens) r.screens.addScreen(s, id++);
    for (const auto& [k, v] : c.env) r.env.set(k, v);
    r.startVideoSource();
    SCOPED_TRACE(::testing::PrintToString(c.env));
    EXPECT_EQ(r.state.dummy->width(), c.expW);
    EXPECT_EQ(r.state.dummy->height(), c.expH);
    EXPECT_EQ(r.state.dummy->fps(), c.expFps);
    EXPECT_EQ(r.state.displayIndexUsed, c.expIndex);
    EXPECT_EQ(r.sender()->current.encodings[0].maxFramerate, c.expFps);
  }
}

TEST(Sharing, IdleVideoContentHintAndInputMapping) {
  struct Case {
    std::map<std::string, std::string> env;
    bool running;
    std::string hint;
    bool points, top;  // the injector starts as pixels/bottom, to see whether it was called
  };
  const std::vector<Case> cases = {
      {{}, false, "motion", false, false},
      {{{"SHARE_IDLE_VIDEO", "1"}, {"CONTENT_HINT", "DETAIL"}}, true, "detail", false, false},
      {{{"SHARE_IDLE_VIDEO", "true"}, {"CONTENT_HINT", "text"}}, false, "motion", false, false},
      {{{"SHARE_IDLE_VIDEO", "yes"}, {"CONTENT_HINT", "detail"}}, false, "detail", false, false},
      {{{"SHARE_IDLE_VIDEO", "1 "}, {"INPUT_MAP", "points"}, {"INPUT_ORIGIN", "top"}}, false, "motion", true, true},
      {{{"INPUT_MAP", ""}, {"INPUT_ORIGIN", "Bottom"}}, false, "motion", true, false},
      {{{"INPUT_MAP", "PIXELS"}, {"INPUT_ORIGIN", "upside"}}, false, "motion", false, true},
  };
  for (const auto& c : cases) {
    VideoRig r;
    r.input.usePointMapping = false;
    r.input.originFromTop = false;
    for (const auto& [k, v] : c.env) r.env.set(k, v);
    r.startVideoSource();
    SCOPED_TRACE(::testing::PrintToString(c.env));
    EXPECT_EQ(r.state.dummy->running(), c.running);
    EXPECT_EQ(r.factory.tracks().back()->contentHint(), c.hint);
    EXPECT_EQ(r.input.usePointMapping, c.points);
    EXPECT_EQ(r.input.originFromTop, c.top);
  }
}

TEST(Sharing, StartVideoSourceWithoutATransceiverKeepsTheSender) {
  VideoRig r;
  r.pc()->behaviour.failTransceivers = true;
  r.startVideoSource();
  EXPECT_FALSE(r.state.videoSender);
  EXPECT_EQ(r.factory.tracks().size(), 1u);
  EXPECT_EQ(r.factory.tracks().back()->hintsSet, std::vector<std::string>{"motion"});
}

TEST(Sharing, StartSharingSwapsToTheScreenAndRenegotiates) {
  VideoRig r;
  r.screens.addScreen({1920, 0, 1920, 1080}, 2);
  r.env.set("WIDTH", "3840");
  r.env.set("HEIGHT", "2160");
  r.env.set("FPS", "30");
  r.env.set("DISPLAY_INDEX", "1");
  r.startVideoSource();
  auto idle = r.state.dummy;

  r.capturers.autoStart = false;
  r.startSharing();
  ASSERT_TRUE(r.state.screenSource);
  EXPECT_TRUE(r.state.sharingEnabled);
  EXPECT_FALSE(r.state.useScreenSource) << "not before the capture start finished";
  // The screen source gets the requested size unfitted.
  EXPECT_EQ(r.factory.sources().back()->adaptedFormats(), (std::vector<Format>{{3840, 2160, 30}}));
  auto sender = r.sender();
  EXPECT_EQ(sender->track()->id(), "video0");
  EXPECT_EQ(trackSource(sender->track()), r.state.screenSource->source());
  EXPECT_EQ(r.input.targetDisplayID, 2u);
  EXPECT_EQ(r.capturers.last().config().rect, (Rect{1920, 0, 1920, 1080}));
  EXPECT_EQ(r.ops.calls, std::vector<std::string>{"refreshStatusBar"});
  EXPECT_EQ(r.state.dummy, idle) << "the idle source stays until sharing stops";

  r.capturers.last().completeStart();
  r.run();
  EXPECT_TRUE(r.state.useScreenSource);
  EXPECT_EQ(r.logs.count("[share] started screen capture"), 1);
  EXPECT_EQ(r.ops.calls, (std::vector<std::string>{"refreshStatusBar", "makeOffer"}));

  // A second start from the menu changes nothing.
  r.startSharing();
  EXPECT_EQ(r.capturers.captures().size(), 1u);
  EXPECT_EQ(r.factory.sources().size(), 2u);
  EXPECT_EQ(r.ops.calls.size(), 2u);
}

TEST(Sharing, MissingPermissionReachesTheViewerAndTheShareStaysOn) {
  VideoRig r;
  r.startVideoSource();
  r.capturers.startError = "not authorized";
  r.startSharing();
  EXPECT_EQ(r.ops.permissions, std::vector<std::string>{"screen_recording"});
  EXPECT_TRUE(r.state.sharingEnabled);
  EXPECT_TRUE(r.state.useScreenSource);
  EXPECT_EQ(r.ops.count("makeOffer"), 1);
  EXPECT_EQ(r.logs.count("[sc] start error: not authorized"), 1);
}

TEST(Sharing, StopSharingReturnsToAFreshIdleSource) {
  VideoRig r;
  r.stopSharing();
  EXPECT_TRUE(r.logs.lines.empty());
  EXPECT_TRUE(r.ops.calls.empty());

  r.env.set("WIDTH", "3840");
  r.env.set("HEIGHT", "2160");
  r.startVideoSource();
  r.startSharing();
  auto oldIdle = r.state.dummy;
  auto capture = r.capturers.captures()[0];
  r.ops.clear();
  r.logs.lines.clear();
  r.env.set("SHARE_IDLE_VIDEO", "1");
  r.env.set("FPS", "24");

  r.stopSharing();
  EXPECT_FALSE(r.state.sharingEnabled);
  EXPECT_FALSE(r.state.useScreenSource);
  EXPECT_FALSE(r.state.screenSource);
  EXPECT_TRUE(capture->stopped());
  ASSERT_NE(r.state.dummy, oldIdle);
  EXPECT_EQ(r.state.dummy->width(), 1920);  // fitted again, read anew
  EXPECT_EQ(r.state.dummy->height(), 1080);
  EXPECT_EQ(r.state.dummy->fps(), 24);
  EXPECT_TRUE(r.state.dummy->running());
  EXPECT_EQ(trackSource(r.sender()->track()), r.state.dummy->source());
  EXPECT_EQ(r.sender()->track()->id(), "video0");
  EXPECT_EQ(r.logs.lines, std::vector<std::string>{"[share] stopped screen capture"})
      << "neither hint nor parameters are set when sharing stops";
  EXPECT_EQ(r.ops.calls, (std::vector<std::string>{"makeOffer", "refreshStatusBar"}));
  EXPECT_EQ(r.capturers.live(), 0);
}

TEST(Sharing, StopWhileTheCaptureStartsLeavesTheIdleState) {
  VideoRig r;
  r.startVideoSource();
  r.capturers.autoStart = false;
  r.startSharing();
  r.stopSharing();
  r.ops.clear();
  r.capturers.last().completeStart();
  r.run();
  EXPECT_FALSE(r.state.useScreenSource);
  EXPECT_EQ(r.logs.count("[share] started screen capture"), 0);
  EXPECT_TRUE(r.ops.calls.empty());
}

TEST(Sharing, ReattachAfterAPeerRebuildCarriesTheScreenTrack) {
  VideoRig r;
  r.startVideoSource();
  r.startSharing();
  auto oldSource = r.state.screenSource;
  auto oldCapture = r.capturers.captures()[0];
  r.ops.clear();

  // The rebuild: a new peer, a new idle source and transceiver, then the re-attach.
  r.state.pc = r.factory.createPeerConnection({}, {});
  r.startVideoSource();
  EXPECT_FALSE(r.state.useScreenSource);
  r.startSharing(/*reattach=*/true);

  EXPECT_TRUE(oldCapture->stopped()) << "the replaced source stops capturing first";
  ASSERT_NE(r.state.screenSource, oldSource);
  EXPECT_EQ(trackSource(r.sender()->track()), r.state.screenSource->source());
  EXPECT_EQ(r.sender()->track()->id(), "video0");
  EXPECT_EQ(r.capturers.live(), 1);
  EXPECT_TRUE(r.state.useScreenSource);
  EXPECT_TRUE(r.state.sharingEnabled);
  EXPECT_EQ(r.ops.count("makeOffer"), 1);
}

TEST(Sharing, StartFinishingAfterTheHostIsGoneTouchesNothing) {
  VideoRig r;
  r.startVideoSource();
  r.capturers.autoStart = false;
  auto sharing = std::make_unique<Sharing>(r.state, r.ops, r.ports, r.input);
  r.onStrand([&] { sharing->startSharing(); });
  r.ops.clear();
  sharing.reset();
  r.state.useScreenSource = false;
  r.capturers.last().completeStart("denied");
  r.run();
  EXPECT_EQ(r.logs.count("[share] started screen capture"), 1);
  EXPECT_EQ(r.logs.count("[sc] start error: denied"), 1);
  EXPECT_TRUE(r.ops.calls.empty()) << "no permission report, no offer";
  EXPECT_FALSE(r.state.useScreenSource);
}

// A "display_index" request: the dispatcher records the index and points the
// input at the display, then hands the rest to the sharing control.
void switchAsTheDispatcherDoes(VideoRig& r, int64_t index) {
  r.state.displayIndexUsed = index;
  r.input.setTargetScreen(index);
  r.sharing.switchDisplay(index);
}

TEST(Sharing, SwitchDisplayWhileIdleAnswersAtOnce) {
  VideoRig r;
  r.screens.addScreen({1920, 0, 1280, 1024}, 2);
  r.startVideoSource();
  r.onStrand([&] { switchAsTheDispatcherDoes(r, 1); });
  EXPECT_TRUE(r.ops.calls.empty()) << "no control channel held";

  r.state.controlDC = r.pc()->createDataChannel("control", {});
  std::vector<std::string> synchronous;
  r.onStrand([&] {
    switchAsTheDispatcherDoes(r, 0);
    synchronous = r.ops.calls;
  });
  EXPECT_EQ(synchronous, std::vector<std::string>{"sendDisplayInfo"});
  EXPECT_EQ(r.ops.displayInfoChannels, std::vector{r.state.controlDC});
}

TEST(Sharing, SwitchDisplayWhileSharingRestartsCaptureThenReappliesTheQuality) {
  VideoRig r;
  r.screens.addScreen({1920, 0, 2560, 1440}, 2);
  r.startVideoSource();
  r.startSharing();
  r.state.controlDC = r.pc()->createDataChannel("control", {});
  r.state.currentQualityPreset = "high";
  r.ops.clear();
  auto source = r.state.screenSource;
  auto first = r.capturers.captures()[0];

  r.capturers.autoStart = false;
  std::vector<std::string> synchronous;
  r.onStrand([&] {
    switchAsTheDispatcherDoes(r, 1);
    synchronous = r.ops.calls;
  });
  EXPECT_TRUE(synchronous.empty()) << "the acknowledgement goes first";
  EXPECT_TRUE(first->stopped());
  EXPECT_EQ(r.state.screenSource, source) << "the same source captures another display";
  EXPECT_EQ(source->displayIndex(), 1);
  ASSERT_EQ(r.capturers.captures().size(), 2u);
  EXPECT_EQ(r.capturers.last().config().rect, (Rect{1920, 0, 2560, 1440}));
  EXPECT_TRUE(r.ops.calls.empty()) << "waits for the start";

  r.capturers.last().completeStart();
  r.run();
  EXPECT_EQ(r.ops.calls, (std::vector<std::string>{"applyQualityPreset", "sendDisplayInfo"}));
  EXPECT_EQ(r.ops.qualityPresets, std::vector<std::string>{"high"});
  EXPECT_EQ(r.input.targetDisplayID, 2u);
}

TEST(Sharing, SwitchDisplayWhileTheShareStartsMovesTheCapture) {
  VideoRig r;
  r.screens.addScreen({1920, 0, 2560, 1440}, 2);
  r.startVideoSource();
  r.capturers.autoStart = false;
  r.startSharing();
  r.switchDisplay(1);
  ASSERT_EQ(r.capturers.captures().size(), 2u);
  EXPECT_EQ(r.capturers.last().config().rect, (Rect{1920, 0, 2560, 1440}));
  EXPECT_EQ(r.capturers.live(), 1);
}

TEST(Sharing, ContentHintAndDegradationPreference) {
  VideoRig r;
  auto track = std::make_shared<testing::FakeVideoTrack>(nullptr, "video0");
  for (const char* hint : {"motion", "detail", "text", "Detail"}) r.sharing.setContentHint(*track, hint);
  EXPECT_EQ(track->hintsSet, (std::vector<std::string>{"motion", "detail", "motion", "motion"}));
  EXPECT_EQ(r.logs.lines, (std::vector<std::string>{"[quality] contentHint=motion", "[quality] contentHint=detail",
                                                    "[quality] contentHint=motion", "[quality] contentHint=motion"}));

  r.logs.lines.clear();
  track->supportsHint = false;
  r.sharing.setContentHint(*track, "detail");
  EXPECT_TRUE(r.logs.lines.empty());

  testing::FakeRtpSender sender(track);
  r.sharing.setMaintainResolutionStrong(sender);
  EXPECT_EQ(sender.current.degradationPreference, webrtc::DegradationPreference::MaintainResolution);
  r.sharing.setMaintainResolution(sender);
  EXPECT_EQ(sender.current.degradationPreference, webrtc::DegradationPreference::MaintainFramerate);
  EXPECT_EQ(r.logs.lines, (std::vector<std::string>{"[quality] degradationPreference=maintain-resolution",
                                                    "[quality] degradationPreference=maintain-framerate"}));

  // A sender without the setting, or one that refuses the write: nothing logged.
  r.logs.lines.clear();
  testing::FakeRtpSender without(track);
  without.acceptsDegradationPreference = false;
  r.sharing.setMaintainResolutionStrong(without);
  EXPECT_TRUE(without.setCalls.empty());
  testing::FakeRtpSender refusing(track);
  refusing.setParametersResult = false;
  r.sharing.setMaintainResolution(refusing);
  EXPECT_TRUE(r.logs.lines.empty());
}

TEST(Sharing, PrimaryDisplayPixelSize) {
  VideoRig r;
  r.screens.setDisplays({{{{0, 0, 1440, 900}, 1}, Rect{0, 0, 2880.9, 1800.2}, 0},
                         {{{1440, 0, 1920, 1080}, 2}, std::nullopt, 0},
                         {{{3360, 0, 800, 600}, std::nullopt}, std::nullopt, 0}});
  using Size = std::pair<int64_t, int64_t>;
  EXPECT_EQ(r.sharing.primaryDisplayPixelSize(0), (Size{2880, 1800}));  // pixel bounds, truncated
  EXPECT_EQ(r.sharing.primaryDisplayPixelSize(1), (Size{1920, 1080}));
  EXPECT_EQ(r.sharing.primaryDisplayPixelSize(7), (Size{2880, 1800}));   // out of range: screen 0
  EXPECT_EQ(r.sharing.primaryDisplayPixelSize(-1), (Size{2880, 1800}));
  EXPECT_EQ(r.sharing.primaryDisplayPixelSize(2), (Size{1280, 720}));    // no display number
  r.screens.clear();
  EXPECT_EQ(r.sharing.primaryDisplayPixelSize(0), (Size{1280, 720}));
}

}  // namespace
}  // namespace vq
