#include "platform/gst/video_source.h"

#include <gtest/gtest.h>

#include "platform/gst/runtime.h"

namespace vq::gst {
namespace {

struct RecordingSink : FrameSink {
  void onFrame(const webrtc::VideoFrame& frame) override { frames.push_back(frame); }
  std::vector<webrtc::VideoFrame> frames;
};

// A frame of one colour (B, G, R) with a stride wider than the row.
std::shared_ptr<webrtc::FrameBuffer> solid(int w, int h, uint8_t b, uint8_t g, uint8_t r) {
  struct Padded : webrtc::FrameBuffer {
    Padded(int w, int h) : w(w), h(h), pixels(static_cast<std::size_t>((w * 4 + 64) * h)) {}
    int width() const override { return w; }
    int height() const override { return h; }
    int stride() const override { return w * 4 + 64; }
    const uint8_t* data() const override { return pixels.data(); }
    int w, h;
    std::vector<uint8_t> pixels;
  };
  auto buffer = std::make_shared<Padded>(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = buffer->pixels.data() + y * buffer->stride() + x * 4;
      p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
    }
  }
  return buffer;
}

class VideoSourceTest : public ::testing::Test {
 protected:
  std::shared_ptr<FrameCounters> counters = std::make_shared<FrameCounters>();
  GstVideoSource source{counters};
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
};

TEST_F(VideoSourceTest, FramesThatFitPassWithoutCopying) {
  source.addSink(sink);
  source.adaptOutputFormat(1920, 1080, 60);
  auto buffer = solid(1280, 720, 10, 20, 30);
  source.pushFrame({buffer, 0, 1'000'000'000});
  // An odd size is cropped by a view, not copied.
  auto odd = solid(641, 361, 10, 20, 30);
  source.pushFrame({odd, 0, 1'100'000'000});
  ASSERT_EQ(sink->frames.size(), 2u);
  EXPECT_EQ(sink->frames[0].buffer, buffer);
  EXPECT_EQ(sink->frames[1].buffer->width(), 640);
  EXPECT_EQ(sink->frames[1].buffer->height(), 360);
  EXPECT_EQ(sink->frames[1].buffer->data(), odd->data());
  EXPECT_EQ(counters->copied, 0u);
  EXPECT_EQ(counters->in, 2u);
}

TEST_F(VideoSourceTest, LargerFramesAreScaledToFitKeepingTheirColour) {
  source.addSink(sink);
  source.adaptOutputFormat(1280, 720, 30);
  source.pushFrame({solid(2560, 1600, 40, 200, 100), 0, 1'000'000'000});
  ASSERT_EQ(sink->frames.size(), 1u);
  const auto& out = *sink->frames[0].buffer;
  EXPECT_EQ(out.width(), 1152);
  EXPECT_EQ(out.height(), 720);
  const uint8_t* centre = out.data() + 360 * out.stride() + 576 * 4;
  // The box filter may round by one.
  EXPECT_NEAR(centre[0], 40, 2);
  EXPECT_NEAR(centre[1], 200, 2);
  EXPECT_NEAR(centre[2], 100, 2);
  EXPECT_EQ(counters->copied, 1u);
}

TEST_F(VideoSourceTest, DropsToTheAdaptedRateAndFeedsOnlyLiveSinks) {
  auto second = std::make_shared<RecordingSink>();
  source.addSink(sink);
  source.addSink(second);
  source.addSink(sink);  // once only
  source.adaptOutputFormat(1920, 1080, 30);
  auto buffer = solid(64, 64, 1, 2, 3);
  for (int i = 0; i < 60; ++i) source.pushFrame({buffer, 0, i * 16'666'667LL});
  EXPECT_EQ(sink->frames.size(), 30u);
  EXPECT_EQ(second->frames.size(), 30u);
  EXPECT_EQ(counters->dropped, 30u);

  source.removeSink(second.get());
  sink.reset();  // a sink that is gone is skipped
  source.pushFrame({buffer, 0, 2'000'000'000});
  EXPECT_EQ(second->frames.size(), 30u);
}

TEST(VideoTrackTest, KeepsItsIdSourceAndHint) {
  auto source = std::make_shared<GstVideoSource>(std::make_shared<FrameCounters>());
  GstVideoTrack track("video0", source);
  EXPECT_EQ(track.id(), "video0");
  EXPECT_EQ(track.source(), source);
  EXPECT_TRUE(track.supportsContentHint());
  EXPECT_EQ(track.contentHint(), "");
  track.setContentHint("detail");
  EXPECT_EQ(track.contentHint(), "detail");
}

}  // namespace
}  // namespace vq::gst
