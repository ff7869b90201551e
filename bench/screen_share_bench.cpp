// Cost of sharing the screen: CPU time per frame of capturing (and encoding) a
// changing 1920x1080 screen at 60 fps with H.264 (x264 ultrafast, zerolatency).
//
// A measuring program, not a Google Benchmark: it starts its own Xvfb and a
// painter process that changes the whole screen every frame, then measures
//   painter    the X server's cost of the changing screen alone;
//   grab       the XShm capturer alone (X11ScreenCapturerFactory), against a
//              memcpy of the same frame size;
//   inprocess  the capturer feeding appsrc ! videoconvert ! x264enc ! fakesink
//              in this process, frames handed over without a copy;
//   bare       gst-launch-1.0 ximagesrc ! videoconvert ! x264enc ! fakesink at
//              the same size and rate, as a reference;
//   host       an already running host (--host-pid), while a viewer watches
//              its shared screen: its CPU time over the window, per frame
//              (bench/screen_share_host.mjs sets that up end to end);
//   paint      only keeps the screen of --display changing for --seconds.
// CPU time is getrusage() of this process (or wait4() of the child, or
// /proc/PID/stat of the host); the X server's own CPU time (it performs the
// copy into shared memory) is reported beside it.
//
//   screen_share_bench [--mode all|grab|inprocess|bare|host|paint] [--seconds 30]
//                      [--size 1920x1080] [--fps 60] [--x264-threads N]
//                      [--display :N] [--host-pid PID]
//
// With --display, that server is used (and painted) instead of a new Xvfb.

#include <fcntl.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/xvfb.h"
#include "base/serial_queue.h"
#include "platform/x11/x11_screen_capturer.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Options {
  std::string mode = "all";
  int seconds = 30;
  int width = 1920, height = 1080, fps = 60;
  int x264Threads = 0;  // 0: the encoder's default
  std::string display;
  int hostPid = 0;
};

double cpuSeconds(const rusage& r) {
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

double selfCpu() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return cpuSeconds(r);
}

// utime + stime of a process from /proc, in seconds; NaN when unreadable.
double processCpu(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return NAN;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}


// A child process that repaints the whole screen every frame: moving colour
// bands and a white square, so that every frame differs everywhere.
class Painter {
public:
  Painter(const std::string& display, int w, int h, int fps) {
    pid_ = fork();
    if (pid_ != 0) return;
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c)) _exit(1);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, screen->root, 0, nullptr);
    auto next = Clock::now();
    for (uint32_t frame = 0;; ++frame) {
      constexpr int kBands = 24;
      for (int b = 0; b < kBands; ++b) {
        const uint32_t v = (frame * 7 + static_cast<uint32_t>(b) * 40) & 0xff;
        const uint32_t colour = (v << 16) | (((v * 3) & 0xff) << 8) | ((255 - v) & 0xff);
        xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
        const xcb_rectangle_t r{static_cast<int16_t>(b * w / kBands), 0, static_cast<uint16_t>(w / kBands + 1),
                                static_cast<uint16_t>(h)};
        xcb_poly_fill_rectangle(c, screen->root, gc, 1, &r);
      }
      const uint32_t white = 0xffffff;
      xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &white);
      const xcb_rectangle_t square{static_cast<int16_t>((frame * 16) % static_cast<uint32_t>(w - 200)),
                                   static_cast<int16_t>(h / 3), 200, 200};
      xcb_poly_fill_rectangle(c, screen->root, gc, 1, &square);
      std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
      next += std::chrono::nanoseconds(1'000'000'000 / fps);
      std::this_thread::sleep_until(next);
    }
  }
  ~Painter() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

private:
  pid_t pid_ = -1;
};

struct Result {
  explicit Result(std::string name) : what(std::move(name)) {}
  std::string what;
  double seconds = 0;
  long frames = 0;
  double cpu = 0;        // seconds of CPU of the measured process
  double serverCpu = 0;  // seconds of CPU of the X server
  std::string note;
};

void print(const Result& r) {
  const double perFrame = r.frames > 0 ? r.cpu / static_cast<double>(r.frames) * 1e3 : NAN;
  const double serverPerFrame = r.frames > 0 ? r.serverCpu / static_cast<double>(r.frames) * 1e3 : NAN;
  std::printf("%-10s %6.1f s %6ld frames %6.1f fps  cpu %7.3f ms/frame (%4.2f cores)  X server %6.3f ms/frame  %s\n",
              r.what.c_str(), r.seconds, r.frames, static_cast<double>(r.frames) / r.seconds, perFrame,
              r.cpu / r.seconds, serverPerFrame, r.note.c_str());
  std::fflush(stdout);
}

// Counts frames and optionally hands them to a callback, on the capture queue.
class FrameTap final : public vq::ScreenCapturer::Delegate {
public:
  std::function<void(const vq::webrtc::VideoFrame&)> onFrameFn;
  std::atomic<long> frames{0};
  std::atomic<bool> started{false};
  std::optional<std::string> error;

  void onStartResult(std::optional<std::string> e) override {
    error = std::move(e);
    started = true;
  }
  void onFrame(const vq::webrtc::VideoFrame& frame) override {
    ++frames;
    if (onFrameFn) onFrameFn(frame);
  }
  void onCaptureError(const std::string& e) override { std::fprintf(stderr, "capture error: %s\n", e.c_str()); }
};

bool waitStarted(const FrameTap& tap) {
  const auto deadline = Clock::now() + 10s;
  while (!tap.started && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
  if (tap.error) std::fprintf(stderr, "capture did not start: %s\n", tap.error->c_str());
  return tap.started && !tap.error;
}

// The X server's work for the painter alone, to tell it apart from the grabs.
Result measurePainterOnly(const Options& o, pid_t server) {
  Result r("painter");
  const double s0 = processCpu(server);
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(std::min(o.seconds, 10)));
  r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  r.serverCpu = processCpu(server) - s0;
  r.frames = static_cast<long>(r.seconds * o.fps);
  r.note = "no capture: the X server only draws the changing screen";
  return r;
}

Result measureGrab(const Options& o, const std::string& display, pid_t server) {
  vq::ThreadExecutorFactory queues;
  vq::X11ScreenCapturerFactory factory(queues, display);
  auto tap = std::make_shared<FrameTap>();
  auto capturer = factory.create({{0, 0, static_cast<double>(o.width), static_cast<double>(o.height)}, o.fps}, tap);
  capturer->start();
  Result r("grab");
  if (!waitStarted(*tap)) return r;
  std::this_thread::sleep_for(1s);  // warm-up
  const long f0 = tap->frames;
  const double c0 = selfCpu(), s0 = processCpu(server);
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(o.seconds));
  r.frames = tap->frames - f0;
  r.cpu = selfCpu() - c0;
  r.serverCpu = processCpu(server) - s0;
  r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  capturer->stop();
  const auto stats = factory.stats();
  r.note = "segments " + std::to_string(stats.segmentsCreated) + ", skipped busy " +
           std::to_string(stats.ticksSkippedBusy) + ", pixel copies " + std::to_string(stats.pixelCopies);
  return r;
}

// memcpy of one frame's bytes, for comparison with the grab.
void measureMemcpy(const Options& o) {
  const std::size_t bytes = static_cast<std::size_t>(o.width) * static_cast<std::size_t>(o.height) * 4;
  std::vector<uint8_t> a(bytes, 1), b(bytes, 2);
  constexpr int kRounds = 300;
  const double c0 = selfCpu();
  const auto t0 = Clock::now();
  for (int i = 0; i < kRounds; ++i) {
    std::memcpy(b.data(), a.data(), bytes);
    a[static_cast<std::size_t>(i) % bytes] = b[(static_cast<std::size_t>(i) * 7) % bytes];
  }
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  std::printf("%-10s %zu bytes: %.3f ms wall, %.3f ms cpu per copy\n", "memcpy", bytes, wall / kRounds * 1e3,
              (selfCpu() - c0) / kRounds * 1e3);
}

std::string encoderDescription(const Options& o) {
  std::string e = "x264enc tune=zerolatency speed-preset=ultrafast";
  if (o.x264Threads > 0) e += " threads=" + std::to_string(o.x264Threads);
  return e;
}

Result measureInProcess(const Options& o, const std::string& display, pid_t server) {
  Result r("inprocess");
  gst_init(nullptr, nullptr);
  const std::string description = "appsrc name=src is-live=true format=time max-buffers=4 leaky-type=downstream "
                                  "caps=video/x-raw,format=BGRx,width=" +
                                  std::to_string(o.width) + ",height=" + std::to_string(o.height) +
                                  ",framerate=" + std::to_string(o.fps) + "/1 ! videoconvert ! " +
                                  encoderDescription(o) + " ! fakesink name=sink sync=false signal-handoffs=true";
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  if (!pipeline) {
    r.note = std::string("pipeline: ") + (error ? error->message : "?");
    if (error) g_error_free(error);
    return r;
  }
  GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  static std::atomic<long> encoded{0};
  encoded = 0;
  g_signal_connect(sink, "handoff", G_CALLBACK(+[](GstElement*, GstBuffer*, GstPad*, gpointer) { ++encoded; }),
                   nullptr);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);

  vq::ThreadExecutorFactory queues;
  vq::X11ScreenCapturerFactory factory(queues, display);
  auto tap = std::make_shared<FrameTap>();
  std::atomic<int64_t> firstTs{-1};
  tap->onFrameFn = [src, &firstTs](const vq::webrtc::VideoFrame& frame) {
    int64_t expected = -1;
    firstTs.compare_exchange_strong(expected, frame.timestampNs);
    // The frame's buffer is wrapped, not copied; GStreamer releases it when done.
    auto* hold = new std::shared_ptr<const vq::webrtc::FrameBuffer>(frame.buffer);
    const gsize size = static_cast<gsize>(frame.buffer->stride()) * static_cast<gsize>(frame.buffer->height());
    GstBuffer* buffer = gst_buffer_new_wrapped_full(
        GST_MEMORY_FLAG_READONLY, const_cast<uint8_t*>(frame.buffer->data()), size, 0, size, hold,
        [](gpointer p) { delete static_cast<std::shared_ptr<const vq::webrtc::FrameBuffer>*>(p); });
    GST_BUFFER_PTS(buffer) = static_cast<GstClockTime>(frame.timestampNs - firstTs.load());
    gst_app_src_push_buffer(GST_APP_SRC(src), buffer);
  };
  auto capturer = factory.create({{0, 0, static_cast<double>(o.width), static_cast<double>(o.height)}, o.fps}, tap);
  capturer->start();
  if (waitStarted(*tap)) {
    std::this_thread::sleep_for(2s);  // warm-up: encoder start, first key frames
    const long f0 = tap->frames, e0 = encoded;
    const double c0 = selfCpu(), s0 = processCpu(server);
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(o.seconds));
    r.frames = encoded - e0;
    r.cpu = selfCpu() - c0;
    r.serverCpu = processCpu(server) - s0;
    r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    r.note = "captured " + std::to_string(tap->frames - f0) + ", encoded " + std::to_string(r.frames) + " (" +
             encoderDescription(o) + ")";
  }
  capturer->stop();
  capturer.reset();
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(src);
  gst_object_unref(sink);
  gst_object_unref(pipeline);
  return r;
}

Result measureBare(const Options& o, const std::string& display, pid_t server) {
  Result r("bare");
  const long frames = static_cast<long>(o.seconds) * o.fps;
  const std::string caps = "video/x-raw,framerate=" + std::to_string(o.fps) + "/1";
  std::vector<std::string> args = {"gst-launch-1.0", "-q", "ximagesrc", "num-buffers=" + std::to_string(frames),
                                   "use-damage=false", "show-pointer=false", "endx=" + std::to_string(o.width - 1),
                                   "endy=" + std::to_string(o.height - 1), "!", caps, "!", "videoconvert", "!"};
  std::istringstream encoder(encoderDescription(o));
  for (std::string word; encoder >> word;) args.push_back(word);
  for (const char* tail : {"!", "fakesink", "sync=false"}) args.emplace_back(tail);

  const double s0 = processCpu(server);
  const auto t0 = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("DISPLAY", display.c_str(), 1);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  r.serverCpu = processCpu(server) - s0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    r.note = "gst-launch-1.0 failed";
    return r;
  }
  r.frames = frames;
  r.cpu = cpuSeconds(usage);
  r.note = "includes pipeline start-up";
  return r;
}

Result measureHost(const Options& o, pid_t server) {
  Result r("host");
  const double c0 = processCpu(o.hostPid), s0 = processCpu(server);
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(o.seconds));
  r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  r.cpu = processCpu(o.hostPid) - c0;
  r.serverCpu = server > 0 ? processCpu(server) - s0 : NAN;
  r.frames = static_cast<long>(r.seconds * o.fps);
  r.note = "frames assumed at the nominal rate; pid " + std::to_string(o.hostPid);
  return r;
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i], v = argv[i + 1];
    if (k == "--mode") o.mode = v;
    else if (k == "--seconds") o.seconds = std::max(1, std::atoi(v.c_str()));
    else if (k == "--fps") o.fps = std::clamp(std::atoi(v.c_str()), 1, 120);
    else if (k == "--x264-threads") o.x264Threads = std::max(0, std::atoi(v.c_str()));
    else if (k == "--display") o.display = v;
    else if (k == "--host-pid") o.hostPid = std::atoi(v.c_str());
    else if (k == "--size") std::sscanf(v.c_str(), "%dx%d", &o.width, &o.height);
    else std::fprintf(stderr, "unknown option %s\n", k.c_str());
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  const bool all = o.mode == "all";
  if (o.mode == "host") {
    if (o.hostPid <= 0) {
      std::fprintf(stderr, "--mode host needs --host-pid\n");
      return 2;
    }
    print(measureHost(o, 0));
    return 0;
  }

  std::unique_ptr<vq::testing::Xvfb> xvfb;
  std::string display = o.display;
  pid_t server = 0;
  if (display.empty()) {
    xvfb = std::make_unique<vq::testing::Xvfb>();
    if (!xvfb->start(o.width, o.height)) {
      std::fprintf(stderr, "cannot start Xvfb\n");
      return 1;
    }
    display = xvfb->display();
    server = xvfb->pid();
  }
  Painter painter(display, o.width, o.height, o.fps);
  if (o.mode == "paint") {
    std::this_thread::sleep_for(std::chrono::seconds(o.seconds));
    return 0;
  }
  std::printf("%dx%d at %d fps for %d s on %s\n", o.width, o.height, o.fps, o.seconds, display.c_str());
  if (all || o.mode == "grab") {
    if (server > 0) print(measurePainterOnly(o, server));
    print(measureGrab(o, display, server));
    measureMemcpy(o);
  }
  if (all || o.mode == "inprocess") print(measureInProcess(o, display, server));
  if (all || o.mode == "bare") print(measureBare(o, display, server));
  return 0;
}
