#include "platform/x11/x11_screen_capturer.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "base/timer.h"

// XCB rather than Xlib: its errors come back with the request that caused them,
// so a failed grab (a monitor that went away) is an ordinary result here, and no
// process-wide Xlib error handler is needed or replaced.

namespace vq {

namespace {

using Counters = X11ScreenCapturerFactory::Counters;

// One System V shared-memory segment, mapped here and attached by the X server.
struct Segment {
  int shmid = -1;
  uint8_t* addr = nullptr;
  std::size_t size = 0;
  uint32_t xid = 0;

  Segment() = default;
  Segment(const Segment&) = delete;
  Segment& operator=(const Segment&) = delete;
  ~Segment() {
    if (addr) shmdt(addr);
  }
};

// Segments not in use. Frames give theirs back from whatever thread releases
// them last; once the capturer is closed, returned segments are unmapped.
class SegmentPool {
public:
  std::unique_ptr<Segment> take() {
    std::lock_guard lock(mutex_);
    if (free_.empty()) return nullptr;
    auto s = std::move(free_.back());
    free_.pop_back();
    return s;
  }
  void giveBack(std::unique_ptr<Segment> segment) {
    std::lock_guard lock(mutex_);
    if (!closed_) free_.push_back(std::move(segment));
  }
  void close() {
    std::vector<std::unique_ptr<Segment>> drop;
    std::lock_guard lock(mutex_);
    closed_ = true;
    drop.swap(free_);
  }

private:
  std::mutex mutex_;
  bool closed_ = false;
  std::vector<std::unique_ptr<Segment>> free_;
};

// A frame's pixels: a leased segment, returned to the pool on release.
class ShmFrameBuffer final : public webrtc::FrameBuffer {
public:
  ShmFrameBuffer(std::shared_ptr<SegmentPool> pool, std::unique_ptr<Segment> segment, int width, int height)
      : pool_(std::move(pool)), segment_(std::move(segment)), width_(width), height_(height) {}
  ~ShmFrameBuffer() override { pool_->giveBack(std::move(segment_)); }

  int width() const override { return width_; }
  int height() const override { return height_; }
  int stride() const override { return width_ * 4; }
  const uint8_t* data() const override { return segment_->addr; }

private:
  std::shared_ptr<SegmentPool> pool_;
  std::unique_ptr<Segment> segment_;
  int width_, height_;
};

std::string displayName(const std::string& configured) {
  if (!configured.empty()) return configured;
  const char* env = std::getenv("DISPLAY");
  return env && *env ? env : "(DISPLAY not set)";
}

struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PixelRect&) const = default;
  std::string text() const {
    return std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" + std::to_string(y);
  }
};

// The rectangle in whole pixels, or absent when X cannot address it.
std::optional<PixelRect> toPixels(const Rect& r) {
  const double vals[] = {r.x, r.y, r.width, r.height};
  for (double v : vals) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  const double x = std::floor(r.x), y = std::floor(r.y), w = std::floor(r.width), h = std::floor(r.height);
  if (w < 1 || h < 1 || w > 32767 || h > 32767 || x < -32768 || y < -32768 || x > 32767 || y > 32767) {
    return std::nullopt;
  }
  return PixelRect{static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h)};
}

// All capture work of one capturer; runs on the capture queue only, except the
// stop flag.
class CaptureCore : public std::enable_shared_from_this<CaptureCore> {
public:
  CaptureCore(Executor& queue, std::string display, CaptureConfig config,
              std::shared_ptr<ScreenCapturer::Delegate> delegate, std::shared_ptr<Counters> counters)
      : queue_(queue),
        display_(std::move(display)),
        config_(config),
        fps_(std::clamp(config.fps, 1, 120)),
        delegate_(std::move(delegate)),
        counters_(std::move(counters)) {}

  ~CaptureCore() {
    if (pool_) pool_->close();
    if (conn_) xcb_disconnect(conn_);
  }

  std::atomic<bool> stopRequested{false};

  void start() {
    if (stopRequested.load()) {
      report("capture was stopped before it started");
      return;
    }
    if (auto error = open()) {
      teardown(false);
      report(*error);
      return;
    }
    running_ = true;
    report(std::nullopt);
    std::weak_ptr<CaptureCore> weak = weak_from_this();
    timer_ = Timer::repeating(queue_, MonoNs{0}, MonoNs{1'000'000'000 / fps_}, [weak] {
      if (auto self = weak.lock()) self->tick();
    });
  }

  // The delegate stays until the start result has been reported, so that a
  // start() that follows a stop() still gets its one result.
  void stop() { teardown(startReported_); }

private:
  void report(std::optional<std::string> error) {
    startReported_ = true;
    if (auto d = delegate_) d->onStartResult(std::move(error));
    if (!running_) delegate_.reset();
  }

  std::optional<std::string> open() {
    int screenNumber = 0;
    conn_ = xcb_connect(display_.empty() ? nullptr : display_.c_str(), &screenNumber);
    if (!conn_ || xcb_connection_has_error(conn_)) return "cannot open display " + displayName(display_);

    const xcb_setup_t* setup = xcb_get_setup(conn_);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && it.rem > 0; ++i) xcb_screen_next(&it);
    if (it.rem <= 0 || !it.data) return "the display has no screen " + std::to_string(screenNumber);
    const xcb_screen_t* screen = it.data;
    root_ = screen->root;

    if (auto error = checkPixelFormat(setup, screen)) return error;

    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(conn_, &xcb_shm_id);
    if (!shm || !shm->present) return std::string("the X server has no MIT-SHM extension");

    const auto rect = toPixels(config_.rect);
    if (!rect) return "the monitor " + rectText(config_.rect) + " cannot be captured";
    rect_ = *rect;
    const auto rootSize = rootGeometry();
    if (!rootSize) return std::string("cannot read the screen size");
    if (!inside(*rootSize)) {
      return "the monitor " + rect_.text() + " is not on the screen (" + std::to_string(rootSize->width) + "x" +
             std::to_string(rootSize->height) + ")";
    }

    // Follow the monitor when it is one the server lists: it may vanish later.
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(conn_, &xcb_randr_id);
    if (randr && randr->present) {
      auto* version = xcb_randr_query_version_reply(conn_, xcb_randr_query_version(conn_, 1, 5), nullptr);
      randrMonitors_ = version && (version->major_version > 1 || version->minor_version >= 5);
      std::free(version);
    }
    trackMonitor_ = randrMonitors_ && monitorListed();

    pool_ = std::make_shared<SegmentPool>();
    std::string error;
    auto first = newSegment(error);
    if (!first) return error;
    pool_->giveBack(std::move(first));
    return std::nullopt;
  }

  std::optional<std::string> checkPixelFormat(const xcb_setup_t* setup, const xcb_screen_t* screen) const {
    int bpp = 0;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem > 0; xcb_format_next(&f)) {
      if (f.data->depth == screen->root_depth) bpp = f.data->bits_per_pixel;
    }
    const xcb_visualtype_t* visual = nullptr;
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem > 0 && !visual; xcb_depth_next(&d)) {
      for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v)) {
        if (v.data->visual_id == screen->root_visual) {
          visual = v.data;
          break;
        }
      }
    }
    const bool bgrx = bpp == 32 && (screen->root_depth == 24 || screen->root_depth == 32) && visual &&
                      visual->red_mask == 0xff0000 && visual->green_mask == 0xff00 && visual->blue_mask == 0xff &&
                      setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    if (bgrx) return std::nullopt;
    return "unsupported pixel format (depth " + std::to_string(screen->root_depth) + ", " + std::to_string(bpp) +
           " bits per pixel)";
  }

  struct Size {
    int width, height;
  };
  std::optional<Size> rootGeometry() const {
    auto* g = xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, root_), nullptr);
    if (!g) return std::nullopt;
    Size s{g->width, g->height};
    std::free(g);
    return s;
  }

  bool inside(Size root) const {
    return rect_.x >= 0 && rect_.y >= 0 && rect_.x + rect_.width <= root.width &&
           rect_.y + rect_.height <= root.height;
  }

  bool monitorListed() const {
    auto* reply = xcb_randr_get_monitors_reply(conn_, xcb_randr_get_monitors(conn_, root_, 1), nullptr);
    if (!reply) return false;
    bool found = false;
    for (auto m = xcb_randr_get_monitors_monitors_iterator(reply); m.rem > 0 && !found;
         xcb_randr_monitor_info_next(&m)) {
      found = PixelRect{m.data->x, m.data->y, m.data->width, m.data->height} == rect_;
    }
    std::free(reply);
    return found;
  }

  std::unique_ptr<Segment> newSegment(std::string& error) {
    auto segment = std::make_unique<Segment>();
    segment->size = static_cast<std::size_t>(rect_.width) * static_cast<std::size_t>(rect_.height) * 4;
    segment->shmid = shmget(IPC_PRIVATE, segment->size, IPC_CREAT | 0600);
    if (segment->shmid < 0) {
      error = std::string("cannot create shared memory: ") + std::strerror(errno);
      return nullptr;
    }
    void* addr = shmat(segment->shmid, nullptr, 0);
    if (addr == reinterpret_cast<void*>(-1)) {
      error = std::string("cannot map shared memory: ") + std::strerror(errno);
      shmctl(segment->shmid, IPC_RMID, nullptr);
      return nullptr;
    }
    segment->addr = static_cast<uint8_t*>(addr);
    segment->xid = xcb_generate_id(conn_);
    xcb_generic_error_t* attachError =
        xcb_request_check(conn_, xcb_shm_attach_checked(conn_, segment->xid, static_cast<uint32_t>(segment->shmid), 0));
    // Marked for removal now: the memory goes away once both sides detached,
    // however the process ends.
    shmctl(segment->shmid, IPC_RMID, nullptr);
    if (attachError) {
      std::free(attachError);
      error = "the X server cannot attach shared memory (is the display remote?)";
      return nullptr;
    }
    attached_.push_back(segment->xid);
    ++segments_;
    counters_->segmentsCreated.fetch_add(1);
    return segment;
  }

  void tick() {
    if (!running_ || stopRequested.load()) return;
    ++ticks_;
    // About once a second: is the monitor still there?
    if (ticks_ % fps_ == 0 && !stillThere()) {
      fail("the captured monitor " + rect_.text() + " is gone");
      return;
    }
    auto segment = pool_->take();
    if (!segment) {
      if (segments_ >= X11ScreenCapturerFactory::kMaxSegments) {
        counters_->ticksSkippedBusy.fetch_add(1);
        return;
      }
      std::string error;
      segment = newSegment(error);
      if (!segment) {
        fail(error);
        return;
      }
    }
    const int64_t timestampNs = queue_.now().count();
    xcb_generic_error_t* error = nullptr;
    auto* reply = xcb_shm_get_image_reply(
        conn_,
        xcb_shm_get_image(conn_, root_, static_cast<int16_t>(rect_.x), static_cast<int16_t>(rect_.y),
                          static_cast<uint16_t>(rect_.width), static_cast<uint16_t>(rect_.height), ~0u,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, segment->xid, 0),
        &error);
    if (!reply) {
      pool_->giveBack(std::move(segment));
      const int code = error ? error->error_code : 0;
      std::free(error);
      fail(describeGrabFailure(code));
      return;
    }
    const bool complete = reply->size >= segment->size;
    std::free(reply);
    if (!complete) {
      pool_->giveBack(std::move(segment));
      fail("the X server returned a short image");
      return;
    }
    auto buffer = std::make_shared<ShmFrameBuffer>(pool_, std::move(segment), rect_.width, rect_.height);
    if (stopRequested.load()) return;
    counters_->framesDelivered.fetch_add(1);
    delegate_->onFrame(webrtc::VideoFrame{std::move(buffer), 0, timestampNs});
  }

  bool stillThere() const {
    if (xcb_connection_has_error(conn_)) return false;
    const auto root = rootGeometry();
    if (!root || !inside(*root)) return false;
    return !trackMonitor_ || monitorListed();
  }

  std::string describeGrabFailure(int code) const {
    if (xcb_connection_has_error(conn_)) return "lost the connection to display " + displayName(display_);
    if (code == XCB_MATCH) {
      const auto root = rootGeometry();
      if (root && !inside(*root)) return "the captured monitor " + rect_.text() + " is gone";
    }
    return "screen grab failed (X error " + std::to_string(code) + ")";
  }

  void fail(const std::string& error) {
    if (!running_) return;
    running_ = false;
    auto delegate = delegate_;
    teardown(true);
    if (delegate) delegate->onCaptureError(error);
  }

  // Releases the timer, the server's segment attachments and the connection.
  // Frames still held downstream keep their segments mapped until released.
  void teardown(bool dropDelegate) {
    running_ = false;
    timer_.reset();
    if (conn_) {
      if (!xcb_connection_has_error(conn_)) {
        for (uint32_t xid : attached_) xcb_shm_detach(conn_, xid);
        xcb_flush(conn_);
      }
      xcb_disconnect(conn_);
      conn_ = nullptr;
    }
    attached_.clear();
    if (pool_) pool_->close();
    if (dropDelegate) delegate_.reset();
  }

  Executor& queue_;
  const std::string display_;
  const CaptureConfig config_;
  const int fps_;
  std::shared_ptr<ScreenCapturer::Delegate> delegate_;
  std::shared_ptr<Counters> counters_;

  xcb_connection_t* conn_ = nullptr;
  xcb_window_t root_ = 0;
  PixelRect rect_;
  bool randrMonitors_ = false;
  bool trackMonitor_ = false;
  std::shared_ptr<SegmentPool> pool_;
  std::vector<uint32_t> attached_;
  int segments_ = 0;
  int64_t ticks_ = 0;
  bool running_ = false;
  bool startReported_ = false;
  std::unique_ptr<Timer> timer_;
};

class X11ScreenCapturer final : public ScreenCapturer {
public:
  X11ScreenCapturer(std::shared_ptr<Executor> queue, std::shared_ptr<CaptureCore> core)
      : queue_(std::move(queue)), core_(std::move(core)) {}
  ~X11ScreenCapturer() override { stop(); }

  void start() override {
    if (started_.exchange(true)) return;
    queue_->post([core = core_] { core->start(); });
  }
  void stop() override {
    if (core_->stopRequested.exchange(true)) return;
    queue_->post([core = core_] { core->stop(); });
  }

private:
  std::shared_ptr<Executor> queue_;
  std::shared_ptr<CaptureCore> core_;
  std::atomic<bool> started_{false};
};

}  // namespace

X11ScreenCapturerFactory::X11ScreenCapturerFactory(ExecutorFactory& queues, std::string display)
    : queues_(queues), display_(std::move(display)) {}

X11ScreenCapturerFactory::~X11ScreenCapturerFactory() = default;

std::unique_ptr<ScreenCapturer> X11ScreenCapturerFactory::create(const CaptureConfig& config,
                                                                 std::shared_ptr<ScreenCapturer::Delegate> delegate) {
  std::shared_ptr<Executor> queue;
  {
    std::lock_guard lock(mutex_);
    if (!queue_) queue_ = queues_.createSerialQueue("screen-capture");
    queue = queue_;
  }
  auto core = std::make_shared<CaptureCore>(*queue, display_, config, std::move(delegate), counters_);
  return std::make_unique<X11ScreenCapturer>(std::move(queue), std::move(core));
}

X11ScreenCapturerFactory::Stats X11ScreenCapturerFactory::stats() const {
  return Stats{counters_->framesDelivered.load(), counters_->ticksSkippedBusy.load(),
               counters_->segmentsCreated.load(), 0};
}

}  // namespace vq
