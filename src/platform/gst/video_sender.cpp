#define GST_USE_UNSTABLE_API
#include "platform/gst/video_sender.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gst/webrtc/webrtc.h>
#include <libyuv/scale_argb.h>

#include <string>
#include <utility>
#include <vector>

#include "base/log.h"
#include "base/random.h"
#include "platform/gst/runtime.h"

namespace vq::gst {

struct GstRtpSender::Branch {
  const AvailableCodec* codec = nullptr;
  EncoderSettings settings;
  std::vector<GstElement*> elements;  // upstream first; owned by the pipeline
  GstElement* appsrc = nullptr;
  GstElement* encoder = nullptr;
  GstElement* payloader = nullptr;
};

namespace {

uint32_t random32() { return static_cast<uint32_t>(secureRandom().uniform(1ULL << 32)); }

void setProperty(GstElement* element, const std::string& name, const std::string& value) {
  if (!g_object_class_find_property(G_OBJECT_GET_CLASS(element), name.c_str())) return;
  gst_util_set_object_arg(G_OBJECT(element), name.c_str(), value.c_str());
}

// The pixels of a frame stay alive while GStreamer holds the buffer.
struct FrameHolder {
  std::shared_ptr<const webrtc::FrameBuffer> buffer;
};

// Sequence numbers skipped when one encoder branch replaces another.
constexpr guint kSeqnumGapOnSwitch = 16;

void releaseFrame(gpointer data) { delete static_cast<FrameHolder*>(data); }

}  // namespace

GstRtpSender::GstRtpSender(std::shared_ptr<Runtime> runtime, GstElement* pipeline, GstPad* webrtcPad,
                           GstWebRTCRTPTransceiver* transceiver)
    : runtime_(std::move(runtime)),
      pipeline_(GST_ELEMENT(gst_object_ref(pipeline))),
      pad_(GST_PAD(gst_object_ref(webrtcPad))),
      transceiver_(GST_WEBRTC_RTP_TRANSCEIVER(gst_object_ref(transceiver))),
      ssrc_(random32()),
      timestampOffset_(random32()) {
  parameters_.encodings.resize(1);
  parameters_.degradationPreference = webrtc::DegradationPreference::Balanced;
  parameters_.supportsDegradationPreference = true;
}

GstRtpSender::~GstRtpSender() {
  if (appsrc_) gst_object_unref(appsrc_);
  if (encoder_) gst_object_unref(encoder_);
  gst_object_unref(transceiver_);
  gst_object_unref(pad_);
  gst_object_unref(pipeline_);
}

webrtc::RtpParameters GstRtpSender::parameters() const {
  std::lock_guard lock(mutex_);
  return parameters_;
}

bool GstRtpSender::setParameters(const webrtc::RtpParameters& parameters) {
  auto limits = limitsFromParameters(parameters);
  if (!limits) return false;
  std::lock_guard lock(mutex_);
  parameters_ = parameters;
  parameters_.supportsDegradationPreference = true;
  limits_ = *limits;
  limiter_.setMaxFps(limits_.maxFramerate.value_or(0));
  if (encoder_) {
    for (const auto& p : liveEncoderProperties(encoderKind_, currentSettings())) setProperty(encoder_, p.name, p.value);
  }
  return true;
}

std::shared_ptr<webrtc::VideoTrack> GstRtpSender::track() const {
  std::lock_guard lock(mutex_);
  return track_;
}

void GstRtpSender::replaceTrack(std::shared_ptr<webrtc::VideoTrack> track) {
  std::shared_ptr<webrtc::VideoTrack> old;
  {
    std::lock_guard lock(mutex_);
    if (stopped_) track = nullptr;
    if (track == track_) return;
    old = std::exchange(track_, track);
  }
  detachFromSource(old);
  attachToSource(track);
}

void GstRtpSender::attachToSource(const std::shared_ptr<webrtc::VideoTrack>& track) {
  if (!track) return;
  if (auto source = std::dynamic_pointer_cast<GstVideoSource>(track->source())) source->addSink(shared_from_this());
}

void GstRtpSender::detachFromSource(const std::shared_ptr<webrtc::VideoTrack>& track) {
  if (!track) return;
  if (auto source = std::dynamic_pointer_cast<GstVideoSource>(track->source())) source->removeSink(this);
}

void GstRtpSender::stop() {
  std::shared_ptr<webrtc::VideoTrack> old;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    old = std::exchange(track_, nullptr);
  }
  detachFromSource(old);
}

std::optional<int> GstRtpSender::mlineIndex() const {
  guint mline = G_MAXUINT;
  g_object_get(transceiver_, "mlineindex", &mline, nullptr);
  if (mline == G_MAXUINT || mline > 1000) return std::nullopt;
  return static_cast<int>(mline);
}

bool GstRtpSender::hasBranch() const {
  std::lock_guard lock(mutex_);
  return appsrc_ != nullptr;
}

EncoderSettings GstRtpSender::currentSettings() const {
  double sourceFps = 0;
  std::string hint;
  if (track_) {
    hint = track_->contentHint();
    if (auto source = std::dynamic_pointer_cast<GstVideoSource>(track_->source())) sourceFps = source->adaptedFps();
  }
  return encoderSettings(limits_, hint, parameters_.degradationPreference, sourceFps,
                         runtime_->options.defaultBitrateBps, runtime_->options.encoderThreads);
}

void GstRtpSender::onFrame(const webrtc::VideoFrame& frame) {
  GstElement* appsrc = nullptr;
  double scale = 1.0;
  {
    std::lock_guard lock(mutex_);
    if (!appsrc_) return;
    if (!limiter_.accept(frame.timestampNs)) {
      runtime_->counters->dropped++;
      return;
    }
    appsrc = GST_ELEMENT(gst_object_ref(appsrc_));
    scale = limits_.scaleResolutionDownBy;
  }
  const auto& in = frame.buffer;
  webrtc::VideoFrame out = resizeFrame(frame, scaleFrameSize({in->width(), in->height()}, scale), *runtime_->counters);
  const auto& buffer = out.buffer;
  const int width = buffer->width(), height = buffer->height(), stride = buffer->stride();

  bool newCaps = false;
  {
    std::lock_guard lock(mutex_);
    if (appsrc == appsrc_ && !(capsSize_ == FrameSize{width, height})) {
      capsSize_ = {width, height};
      newCaps = true;
    }
  }
  if (newCaps) {
    // A new size is only new caps downstream; the peer needs no renegotiation.
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", "width", G_TYPE_INT, width,
                                        "height", G_TYPE_INT, height, "framerate", GST_TYPE_FRACTION, 0, 1, nullptr);
    gst_app_src_set_caps(GST_APP_SRC(appsrc), caps);
    gst_caps_unref(caps);
  }

  const gsize size = static_cast<gsize>(stride) * static_cast<gsize>(height);
  auto* holder = new FrameHolder{buffer};
  GstBuffer* gstBuffer = gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY, const_cast<uint8_t*>(buffer->data()),
                                                     size, 0, size, holder, releaseFrame);
  if (stride != width * 4) {
    gsize offsets[GST_VIDEO_MAX_PLANES] = {0};
    gint strides[GST_VIDEO_MAX_PLANES] = {stride};
    gst_buffer_add_video_meta_full(gstBuffer, GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_FORMAT_BGRx, width, height, 1,
                                   offsets, strides);
  }
  if (gst_app_src_push_buffer(GST_APP_SRC(appsrc), gstBuffer) == GST_FLOW_OK) runtime_->counters->pushed++;
  gst_object_unref(appsrc);
}

bool GstRtpSender::buildBranch(const AvailableCodec& codec, const EncoderSettings& settings, Branch& out) {
  out.codec = &codec;
  out.settings = settings;
  auto make = [&](const char* factory) -> GstElement* {
    GstElement* e = gst_element_factory_make(factory, nullptr);
    if (e) out.elements.push_back(e);
    return e;
  };
  auto capsfilter = [&](const char* caps) -> GstElement* {
    GstElement* f = make("capsfilter");
    if (f) {
      GstCaps* c = gst_caps_from_string(caps);
      g_object_set(f, "caps", c, nullptr);
      gst_caps_unref(c);
    }
    return f;
  };

  out.appsrc = make("appsrc");
  GstElement* convert = make("videoconvert");
  GstElement* i420 = capsfilter("video/x-raw,format=I420");
  GstElement* queue = make("queue");
  out.encoder = make(std::string(codec.encoder.element).c_str());
  GstElement* profile = codec.encoder.kind == EncoderKind::X264
                            ? capsfilter("video/x-h264,profile=(string)constrained-baseline")
                            : nullptr;
  out.payloader = make(std::string(codec.codec->payloader).c_str());
  GstElement* capssetter = codec.encoder.kind == EncoderKind::X264 ? make("capssetter") : nullptr;
  if (!out.appsrc || !convert || !i420 || !queue || !out.encoder || !out.payloader ||
      (codec.encoder.kind == EncoderKind::X264 && (!profile || !capssetter))) {
    for (GstElement* e : out.elements) gst_object_unref(gst_object_ref_sink(e));
    out.elements.clear();
    return false;
  }

  // A live source that timestamps on arrival and keeps at most two frames,
  // dropping the oldest: a slow encoder never makes memory grow.
  g_object_set(out.appsrc, "format", GST_FORMAT_TIME, "is-live", TRUE, "do-timestamp", TRUE, "block", FALSE,
               "max-bytes", static_cast<guint64>(0), "max-buffers", static_cast<guint64>(2), nullptr);
  setProperty(out.appsrc, "leaky-type", "downstream");
  setProperty(convert, "n-threads", std::to_string(runtime_->options.convertThreads));
  g_object_set(queue, "max-size-buffers", 1u, "max-size-bytes", 0u, "max-size-time", static_cast<guint64>(0), nullptr);
  setProperty(queue, "leaky", "downstream");
  for (const auto& p : encoderProperties(codec.encoder.kind, settings)) setProperty(out.encoder, p.name, p.value);

  g_object_set(out.payloader, "pt", static_cast<guint>(codec.codec->payloadType), "ssrc", ssrc_, "timestamp-offset",
               timestampOffset_, "mtu", 1200u, nullptr);
  if (haveSeqnum_) g_object_set(out.payloader, "seqnum-offset", static_cast<gint>(nextSeqnum_ & 0xffff), nullptr);
  if (codec.encoder.kind == EncoderKind::X264 || codec.encoder.kind == EncoderKind::OpenH264) {
    // Parameter sets with every keyframe, so that a decoder can start at any.
    setProperty(out.payloader, "config-interval", "-1");
    setProperty(out.payloader, "aggregate-mode", "zero-latency");
  } else {
    setProperty(out.payloader, "picture-id-mode", "15-bit");
  }
  if (capssetter) {
    // x264 writes the level it chose into the caps; the transceiver's codec
    // preferences say 42e01f, and caps that differ fail to negotiate.
    std::string caps = "application/x-rtp,profile-level-id=(string)42e01f";
    GstCaps* c = gst_caps_from_string(caps.c_str());
    g_object_set(capssetter, "caps", c, "join", TRUE, "replace", FALSE, nullptr);
    gst_caps_unref(c);
  }

  for (GstElement* e : out.elements) gst_bin_add(GST_BIN(pipeline_), e);
  bool linked = true;
  for (std::size_t i = 0; i + 1 < out.elements.size() && linked; ++i) {
    linked = gst_element_link(out.elements[i], out.elements[i + 1]);
  }
  GstPad* last = linked ? gst_element_get_static_pad(out.elements.back(), "src") : nullptr;
  if (!last || gst_pad_link(last, pad_) != GST_PAD_LINK_OK) linked = false;
  if (last) gst_object_unref(last);
  if (!linked) {
    for (GstElement* e : out.elements) {
      gst_element_set_state(e, GST_STATE_NULL);
      gst_bin_remove(GST_BIN(pipeline_), e);
    }
    out.elements.clear();
    return false;
  }
  for (auto it = out.elements.rbegin(); it != out.elements.rend(); ++it) gst_element_sync_state_with_parent(*it);
  // A live source joined a running pipeline: its latency must be known
  // downstream (the RTP session needs it for running times).
  gst_bin_recalculate_latency(GST_BIN(pipeline_));
  return true;
}

void GstRtpSender::removeBranch(Branch& branch) {
  if (branch.elements.empty()) return;
  // Stop the branch first (its queue's streaming thread included), then read
  // the payloader's last sequence number: read earlier, packets still in
  // flight would reuse numbers the new branch sends too, and SRTP refuses a
  // replayed number as a fatal error. A small gap is harmless to the receiver.
  for (GstElement* e : branch.elements) gst_element_set_state(e, GST_STATE_NULL);
  guint seqnum = 0;
  g_object_get(branch.payloader, "seqnum", &seqnum, nullptr);
  nextSeqnum_ = seqnum + 1 + kSeqnumGapOnSwitch;
  haveSeqnum_ = true;
  GstPad* last = gst_element_get_static_pad(branch.elements.back(), "src");
  if (last) {
    gst_pad_unlink(last, pad_);
    gst_object_unref(last);
  }
  for (GstElement* e : branch.elements) gst_bin_remove(GST_BIN(pipeline_), e);
  branch.elements.clear();
}

void GstRtpSender::useCodec(const AvailableCodec* codec) {
  EncoderSettings settings;
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    settings = currentSettings();
    if (branch_ && codec && branch_->codec == codec &&
        !needsNewEncoder(codec->encoder.kind, branch_->settings, settings)) {
      return;  // the running branch already encodes this codec
    }
    // Frames stop going to the branch being replaced.
    if (appsrc_) gst_object_unref(std::exchange(appsrc_, nullptr));
    if (encoder_) gst_object_unref(std::exchange(encoder_, nullptr));
  }
  if (branch_) {
    removeBranch(*branch_);
    branch_.reset();
  }
  if (!codec) return;
  auto branch = std::make_unique<Branch>();
  if (!buildBranch(*codec, settings, *branch)) {
    logLine("[webrtc] could not build the video branch for " + std::string(codec->codec->name) + " (" +
            std::string(codec->encoder.element) + ")");
    return;
  }
  logLine("[webrtc] video codec " + std::string(codec->codec->name) + " payload " +
          std::to_string(codec->codec->payloadType) + " encoder " + std::string(codec->encoder.element));
  std::lock_guard lock(mutex_);
  appsrc_ = GST_ELEMENT(gst_object_ref(branch->appsrc));
  encoder_ = GST_ELEMENT(gst_object_ref(branch->encoder));
  encoderKind_ = codec->encoder.kind;
  capsSize_ = {};
  branch_ = std::move(branch);
}

}  // namespace vq::gst
