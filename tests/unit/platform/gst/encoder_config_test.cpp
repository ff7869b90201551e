#include "platform/gst/encoder_config.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/gst/state_maps.h"

namespace vq::gst {
namespace {

using webrtc::DegradationPreference;
using webrtc::RtpEncoding;
using webrtc::RtpParameters;

RtpParameters params(std::optional<int64_t> bps, std::optional<int64_t> fps, std::optional<double> scale) {
  RtpParameters p;
  p.encodings.push_back(RtpEncoding{bps, fps, scale});
  return p;
}

TEST(SenderLimitsTest, AcceptsSoundValuesAndRefusesTheRest) {
  auto ok = limitsFromParameters(params(500'000, 30, 2.0));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->maxBitrateBps, 500'000);
  EXPECT_EQ(ok->maxFramerate, 30.0);
  EXPECT_EQ(ok->scaleResolutionDownBy, 2.0);

  auto zeros = limitsFromParameters(params(0, 0, std::nullopt));  // no limits
  ASSERT_TRUE(zeros);
  EXPECT_FALSE(zeros->maxBitrateBps);
  EXPECT_FALSE(zeros->maxFramerate);
  EXPECT_TRUE(limitsFromParameters(RtpParameters{}));

  EXPECT_FALSE(limitsFromParameters(params(-1, std::nullopt, std::nullopt)));
  EXPECT_FALSE(limitsFromParameters(params(std::nullopt, -30, std::nullopt)));
  EXPECT_FALSE(limitsFromParameters(params(std::nullopt, std::nullopt, 0.5)));
  EXPECT_FALSE(limitsFromParameters(params(std::nullopt, std::nullopt, std::numeric_limits<double>::infinity())));
}

std::string valueOf(const std::vector<ElementProperty>& props, const std::string& name) {
  auto it = std::find_if(props.begin(), props.end(), [&](const ElementProperty& p) { return p.name == name; });
  return it == props.end() ? "<unset>" : it->value;
}

TEST(EncoderSettingsTest, BitrateFrameRateHintAndDegradationMapToEachEncoder) {
  struct Case {
    EncoderKind kind;
    std::optional<int64_t> bps;
    std::optional<double> fps;
    const char* hint;
    DegradationPreference degradation;
    double sourceFps;
    std::vector<ElementProperty> expected;
  };
  const Case cases[] = {
      // No limit: the default 3000 kbps; x264 takes kbit/s, keyframes every 2.5 s.
      {EncoderKind::X264,
       std::nullopt,
       std::nullopt,
       "",
       DegradationPreference::MaintainFramerate,
       60,
       {{"bitrate", "3000"},
        {"key-int-max", "150"},
        {"tune", "zerolatency"},
        {"speed-preset", "ultrafast"},
        {"threads", "4"}}},
      {EncoderKind::X264,
       6'000'000,
       30,
       "detail",
       DegradationPreference::Balanced,
       60,
       {{"bitrate", "6000"}, {"key-int-max", "75"}, {"tune", "zerolatency+stillimage"}}},
      // vpx takes bit/s.
      {EncoderKind::Vp8,
       1'200'000,
       std::nullopt,
       "motion",
       DegradationPreference::MaintainFramerate,
       0,
       {{"target-bitrate", "1200000"},
        {"keyframe-max-dist", "75"},
        {"deadline", "1"},
        {"end-usage", "cbr"},
        {"static-threshold", "0"},
        {"dropframe-threshold", "0"}}},
      {EncoderKind::Vp9,
       500'000,
       15,
       "text",
       DegradationPreference::MaintainResolution,
       60,
       {{"target-bitrate", "500000"},
        {"keyframe-max-dist", "38"},
        {"static-threshold", "100"},
        {"dropframe-threshold", "30"},
        {"row-mt", "true"}}},
      {EncoderKind::OpenH264,
       2'000'000,
       std::nullopt,
       "detail",
       DegradationPreference::MaintainResolution,
       30,
       {{"bitrate", "2000000"}, {"gop-size", "75"}, {"usage-type", "screen"}, {"enable-frame-skip", "true"}}},
      // Absurd values are clamped into what the elements take.
      {EncoderKind::X264,
       9'000'000'000'000,
       std::nullopt,
       "",
       DegradationPreference::Balanced,
       30,
       {{"bitrate", "2048000"}}},
      {EncoderKind::Vp8,
       9'000'000'000'000,
       std::nullopt,
       "",
       DegradationPreference::Balanced,
       30,
       {{"target-bitrate", "2147483647"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    SenderLimits limits;
    limits.maxBitrateBps = c.bps;
    limits.maxFramerate = c.fps;
    auto settings = encoderSettings(limits, c.hint, c.degradation, c.sourceFps, 3'000'000, 4);
    auto props = encoderProperties(c.kind, settings);
    for (const auto& e : c.expected) EXPECT_EQ(valueOf(props, e.name), e.value) << e.name;
    // What a running encoder takes is the bitrate, as in the full set.
    auto live = liveEncoderProperties(c.kind, settings);
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(valueOf(props, live[0].name), live[0].value);
  }
}

TEST(EncoderSettingsTest, OnlyChangesARunningEncoderCannotTakeNeedANewOne) {
  SenderLimits limits;
  auto base = encoderSettings(limits, "motion", std::nullopt, 30, 3'000'000, 4);
  limits.maxBitrateBps = 800'000;
  auto bitrate = encoderSettings(limits, "motion", std::nullopt, 30, 3'000'000, 4);
  auto still = encoderSettings(limits, "detail", std::nullopt, 30, 3'000'000, 4);
  for (auto kind : {EncoderKind::X264, EncoderKind::Vp8}) {
    EXPECT_FALSE(needsNewEncoder(kind, base, bitrate));
    EXPECT_TRUE(needsNewEncoder(kind, bitrate, still));
  }
}

TEST(StateMapsTest, WebrtcbinNumbersBecomeThePortsNumbers) {
  for (int s = 0; s <= 6; ++s) EXPECT_EQ(iceStateFromGst(s), s);
  using DC = webrtc::DataChannelState;
  const DC channel[] = {DC::Connecting, DC::Connecting, DC::Open, DC::Closing, DC::Closed};
  for (int s = 0; s <= 4; ++s) EXPECT_EQ(dataChannelStateFromGst(s), channel[s]) << s;
  using SS = webrtc::SignalingState;
  const SS signaling[] = {
      SS::Stable, SS::Closed, SS::HaveLocalOffer, SS::HaveRemoteOffer, SS::HaveLocalPranswer, SS::HaveRemotePranswer};
  for (int s = 0; s <= 5; ++s) EXPECT_EQ(signalingStateFromGst(s), signaling[s]) << s;
}

}  // namespace
}  // namespace vq::gst
