#include "platform/gst/gst_webrtc.h"

#include <gst/gst.h>

#include <mutex>

#include "base/log.h"
#include "base/serial_queue.h"
#include "platform/gst/peer_connection.h"
#include "platform/gst/runtime.h"
#include "platform/gst/video_source.h"

namespace vq::gst {

void ensureGstInitialized() {
  static std::once_flag once;
  std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

bool hasElement(std::string_view factoryName) {
  ensureGstInitialized();
  GstElementFactory* factory = gst_element_factory_find(std::string(factoryName).c_str());
  if (!factory) return false;
  gst_object_unref(factory);
  return true;
}

namespace {

Executor& processQueue(const char* name) {
  // Never destroyed: see Runtime.
  static std::mutex mutex;
  static std::vector<std::pair<std::string, SerialQueue*>> queues;
  std::lock_guard lock(mutex);
  for (auto& [n, q] : queues) {
    if (n == name) return *q;
  }
  auto* queue = new SerialQueue(name);
  queues.emplace_back(name, queue);
  return *queue;
}

std::vector<AvailableCodec> findCodecs() {
  return availableCodecs([](std::string_view element) { return hasElement(element); });
}

}  // namespace

Runtime::Runtime(Executor& strand, GstWebRtcOptions options)
    : strand(strand),
      options(options),
      codecs(findCodecs()),
      ops(processQueue("webrtc-ops")),
      teardown(processQueue("webrtc-teardown")) {}

void Runtime::deliver(Executor::Task task) {
  if (alive) strand.post(std::move(task));
}

GstPeerConnectionFactory::GstPeerConnectionFactory(Executor& executor, GstWebRtcOptions options) {
  ensureGstInitialized();
  runtime_ = std::make_shared<Runtime>(executor, options);
  if (runtime_->codecs.empty()) logLine("[webrtc] no video encoder with an RTP payloader is installed");
}

GstPeerConnectionFactory::~GstPeerConnectionFactory() { runtime_->alive = false; }

std::shared_ptr<webrtc::PeerConnection> GstPeerConnectionFactory::createPeerConnection(
    const webrtc::PeerConnectionConfig& config, std::weak_ptr<webrtc::PeerConnectionDelegate> delegate) {
  return GstPeerConnection::create(runtime_, config, std::move(delegate));
}

std::shared_ptr<webrtc::VideoSource> GstPeerConnectionFactory::createVideoSource() {
  return std::make_shared<GstVideoSource>(runtime_->counters);
}

std::shared_ptr<webrtc::VideoTrack> GstPeerConnectionFactory::createVideoTrack(
    std::shared_ptr<webrtc::VideoSource> source, const std::string& id) {
  if (!source) return nullptr;
  return std::make_shared<GstVideoTrack>(id, std::move(source));
}

std::vector<std::string> GstPeerConnectionFactory::offeredCodecs() const {
  std::vector<std::string> names;
  for (const auto& c : runtime_->codecs) names.emplace_back(c.codec->name);
  return names;
}

FrameStatistics GstPeerConnectionFactory::frameStatistics() const {
  const auto& c = *runtime_->counters;
  return {c.in.load(), c.dropped.load(), c.copied.load(), c.pushed.load()};
}

std::vector<std::string> GstPeerConnectionFactory::missingElements() {
  std::vector<std::string> missing;
  for (const char* e : {"webrtcbin", "nicesrc", "nicesink", "dtlssrtpenc", "dtlssrtpdec", "sctpenc", "sctpdec",
                        "rtpbin", "appsrc", "videoconvert", "queue", "capsfilter"}) {
    if (!hasElement(e)) missing.emplace_back(e);
  }
  auto codecs = findCodecs();
  if (codecs.empty()) missing.emplace_back("a video encoder with its RTP payloader (x264enc, vp8enc, ...)");
  for (const auto& c : codecs) {
    if (c.encoder.kind == EncoderKind::X264 && !hasElement("capssetter")) missing.emplace_back("capssetter");
  }
  return missing;
}

}  // namespace vq::gst
