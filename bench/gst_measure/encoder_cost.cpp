// CPU time per frame of the encoder branches as the stack builds them:
// BGRx frames -> videoconvert -> I420 -> encoder -> fakesink, with the
// encoder properties the stack sets. Frames are pushed at their nominal rate
// (a live source, as in a session), with content that changes every frame.
//
//   gst_encoder_cost [seconds]

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/gst/encoder_config.h"

using namespace std::chrono_literals;

namespace {

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Case {
  const char* element;
  vq::gst::EncoderKind kind;
  int width, height, fps;
};

// Frames with moving gradients and noise, so that every frame costs work.
std::vector<std::vector<uint8_t>> makeFrames(int w, int h, int count) {
  std::vector<std::vector<uint8_t>> frames(count, std::vector<uint8_t>(static_cast<std::size_t>(w) * h * 4));
  uint32_t seed = 1;
  for (int f = 0; f < count; ++f) {
    auto& p = frames[f];
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        seed = seed * 1664525u + 1013904223u;
        uint8_t* px = &p[(static_cast<std::size_t>(y) * w + x) * 4];
        px[0] = static_cast<uint8_t>(x + f * 4);
        px[1] = static_cast<uint8_t>(y + f * 2);
        px[2] = static_cast<uint8_t>((x ^ y) + (seed >> 28));
        px[3] = 255;
      }
    }
  }
  return frames;
}

void measure(const Case& c, double seconds) {
  GstElement* encoder = gst_element_factory_make(c.element, nullptr);
  if (!encoder) {
    std::printf("%-12s %4dx%-4d@%d  not installed\n", c.element, c.width, c.height, c.fps);
    return;
  }
  GstElement* pipeline = gst_pipeline_new(nullptr);
  GstElement* src = gst_element_factory_make("appsrc", nullptr);
  GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
  GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
  GstElement* sink = gst_element_factory_make("fakesink", nullptr);
  GstCaps* i420 = gst_caps_from_string("video/x-raw,format=I420");
  g_object_set(filter, "caps", i420, nullptr);
  gst_caps_unref(i420);
  g_object_set(convert, "n-threads", 4, nullptr);
  g_object_set(sink, "sync", FALSE, nullptr);
  GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", "width", G_TYPE_INT, c.width,
                                      "height", G_TYPE_INT, c.height, "framerate", GST_TYPE_FRACTION, 0, 1, nullptr);
  g_object_set(src, "caps", caps, "format", GST_FORMAT_TIME, "is-live", TRUE, "do-timestamp", TRUE, nullptr);
  gst_caps_unref(caps);
  vq::gst::SenderLimits limits;
  auto settings = vq::gst::encoderSettings(limits, "motion", std::nullopt, c.fps, 3'000'000, 4);
  if (std::string(c.element) == "av1enc") {
    gst_util_set_object_arg(G_OBJECT(encoder), "usage-profile", "realtime");
    gst_util_set_object_arg(G_OBJECT(encoder), "cpu-used", "10");
    gst_util_set_object_arg(G_OBJECT(encoder), "threads", "4");
    gst_util_set_object_arg(G_OBJECT(encoder), "target-bitrate", "3000");
  } else {
    for (const auto& p : vq::gst::encoderProperties(c.kind, settings))
      gst_util_set_object_arg(G_OBJECT(encoder), p.name.c_str(), p.value.c_str());
  }
  gst_bin_add_many(GST_BIN(pipeline), src, convert, filter, encoder, sink, nullptr);
  gst_element_link_many(src, convert, filter, encoder, sink, nullptr);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);

  auto frames = makeFrames(c.width, c.height, 16);
  const auto interval = std::chrono::nanoseconds(1'000'000'000 / c.fps);
  // Warm up, then measure.
  auto push = [&](int n) {
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
      auto& f = frames[i % frames.size()];
      GstBuffer* b = gst_buffer_new_memdup(f.data(), f.size());
      gst_app_src_push_buffer(GST_APP_SRC(src), b);
      next += interval;
      std::this_thread::sleep_until(next);
    }
  };
  push(c.fps);
  const int n = static_cast<int>(seconds * c.fps);
  double cpu0 = cpuSeconds();
  auto wall0 = std::chrono::steady_clock::now();
  push(n);
  double cpu = cpuSeconds() - cpu0;
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  // The copy of each frame into a buffer is part of the figure (a few % at most).
  std::printf("%-12s %4dx%-4d@%d  %6.2f ms CPU per frame  %5.2f cores\n", c.element, c.width, c.height, c.fps,
              cpu * 1000 / n, cpu / wall);
}

}  // namespace

int main(int argc, char** argv) {
  gst_init(&argc, &argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  double seconds = argc > 1 ? std::atof(argv[1]) : 5;
  using K = vq::gst::EncoderKind;
  const Case cases[] = {
      {"x264enc", K::X264, 1280, 720, 30},
      {"x264enc", K::X264, 1280, 720, 60},
      {"x264enc", K::X264, 1920, 1080, 30},
      {"x264enc", K::X264, 1920, 1080, 60},
      {"openh264enc", K::OpenH264, 1920, 1080, 60},
      {"vp8enc", K::Vp8, 1280, 720, 30},
      {"vp8enc", K::Vp8, 1920, 1080, 30},
      {"vp8enc", K::Vp8, 1920, 1080, 60},
      {"vp9enc", K::Vp9, 1280, 720, 30},
      // AV1 is not offered (no RTP payloader in GStreamer 1.22); this shows
      // whether the aom encoder could keep up in its real-time mode.
      {"av1enc", K::Vp8, 1280, 720, 30},
      {"av1enc", K::Vp8, 1920, 1080, 30},
  };
  std::printf("encoder threads=4, videoconvert n-threads=4, %.0f s each\n", seconds);
  for (const auto& c : cases) measure(c, seconds);
  return 0;
}
