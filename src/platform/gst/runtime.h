#pragma once

// What every object of the GStreamer WebRTC stack shares: the delivery
// executor, the options, the codecs found on this machine, the worker queues
// and the frame counters.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/executor.h"
#include "platform/gst/codec_table.h"
#include "platform/gst/gst_webrtc.h"

namespace vq::gst {

struct FrameCounters {
  std::atomic<uint64_t> in{0}, dropped{0}, copied{0}, pushed{0};
};

struct Runtime {
  Runtime(Executor& strand, GstWebRtcOptions options);

  Executor& strand;
  const GstWebRtcOptions options;
  const std::vector<AvailableCodec> codecs;
  // Process-wide serial queues, never destroyed (their tasks may hold the last
  // reference to objects that hold the queues). "webrtc-ops" runs webrtcbin
  // actions and video-branch changes in call order; "webrtc-teardown" stops
  // pipelines, which can take a while.
  Executor& ops;
  Executor& teardown;
  const std::shared_ptr<FrameCounters> counters = std::make_shared<FrameCounters>();
  std::atomic<bool> alive{true};  // false once the factory is gone

  // Posts to the strand unless the factory is gone.
  void deliver(Executor::Task task);

  // The o= session id of the last peer connection's first offer, so that a new
  // connection never repeats it (the viewer starts a fresh peer when it changes).
  std::mutex sessionMutex;
  std::string lastFirstSessionId;
};

void ensureGstInitialized();
bool hasElement(std::string_view factoryName);

}  // namespace vq::gst
