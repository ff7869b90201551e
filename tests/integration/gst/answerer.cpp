#define GST_USE_UNSTABLE_API
#include "answerer.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>
#include <gst/webrtc/webrtc.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace vq::testing {

struct Answerer::Impl {
  std::function<void(int, const std::string&)> onCandidate;
  GstElement* pipeline = nullptr;
  GstElement* webrtc = nullptr;

  mutable std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<GstWebRTCDataChannel*, Channel>> channels;
  std::vector<Message> messages;
  Video video;
  std::optional<std::chrono::steady_clock::time_point> firstFrame;
  std::vector<std::chrono::steady_clock::time_point> keyframes;
  GstPad* decoderPad = nullptr;  // the sink of the newest decoding branch
  bool closed = false;

  void notify() { changed.notify_all(); }

  template <typename Pred>
  bool waitFor(std::chrono::milliseconds timeout, Pred pred) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout, pred);
  }

  // Errors of the answering pipeline are printed; they explain a failure.
  static GstBusSyncReply onBusMessage(GstBus*, GstMessage* message, gpointer) {
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
      GError* error = nullptr;
      gst_message_parse_error(message, &error, nullptr);
      gchar* path = gst_object_get_path_string(GST_MESSAGE_SRC(message));
      std::fprintf(stderr, "[answerer] %s: %s\n", path, error ? error->message : "error");
      g_free(path);
      g_clear_error(&error);
    }
    return GST_BUS_DROP;
  }

  static void onIceCandidate(GstElement*, guint mline, gchar* candidate, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (candidate && *candidate && self->onCandidate) self->onCandidate(static_cast<int>(mline), candidate);
  }

  static void onMessageString(GstWebRTCDataChannel* channel, gchar* text, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    gchar* label = nullptr;
    g_object_get(channel, "label", &label, nullptr);
    {
      std::lock_guard lock(self->mutex);
      self->messages.push_back({label ? label : "", text ? text : "", false});
    }
    g_free(label);
    self->notify();
  }

  static void onMessageData(GstWebRTCDataChannel* channel, GBytes* bytes, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    gchar* label = nullptr;
    g_object_get(channel, "label", &label, nullptr);
    gsize size = 0;
    const char* p = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
    {
      std::lock_guard lock(self->mutex);
      self->messages.push_back({label ? label : "", p ? std::string(p, size) : std::string(), true});
    }
    g_free(label);
    self->notify();
  }

  static void onReadyState(GstWebRTCDataChannel*, GParamSpec*, gpointer data) { static_cast<Impl*>(data)->notify(); }

  static void onDataChannel(GstElement*, GstWebRTCDataChannel* channel, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    Channel info;
    gchar* label = nullptr;
    gboolean ordered = TRUE;
    gint lifetime = -1, retransmits = -1;
    g_object_get(channel, "label", &label, "ordered", &ordered, "max-packet-lifetime", &lifetime, "max-retransmits",
                 &retransmits, nullptr);
    info.label = label ? label : "";
    g_free(label);
    info.ordered = ordered;
    info.maxPacketLifetime = lifetime;
    info.maxRetransmits = retransmits;
    g_signal_connect(channel, "on-message-string", G_CALLBACK(onMessageString), self);
    g_signal_connect(channel, "on-message-data", G_CALLBACK(onMessageData), self);
    g_signal_connect(channel, "notify::ready-state", G_CALLBACK(onReadyState), self);
    {
      std::lock_guard lock(self->mutex);
      self->channels.emplace_back(GST_WEBRTC_DATA_CHANNEL(g_object_ref(channel)), info);
    }
    self->notify();
  }

  struct GstVideoInfoLike {
    int width = 0, height = 0, r = 0, g = 0, b = 0;
  };

  struct SinkContext {
    Impl* self;
    std::string encodingName;
  };

  static GstFlowReturn onSample(GstAppSink* sink, gpointer data) {
    auto* ctx = static_cast<SinkContext*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample) return GST_FLOW_OK;
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstVideoInfoLike info{};
    if (caps && buffer) {
      const GstStructure* s = gst_caps_get_structure(caps, 0);
      gst_structure_get_int(s, "width", &info.width);
      gst_structure_get_int(s, "height", &info.height);
      GstMapInfo map;
      if (info.width > 0 && info.height > 0 && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        // RGB rows are padded to 4 bytes.
        int stride = (info.width * 3 + 3) & ~3;
        std::size_t at =
            static_cast<std::size_t>(info.height / 2) * stride + static_cast<std::size_t>(info.width / 2) * 3;
        if (at + 2 < map.size) {
          info.r = map.data[at];
          info.g = map.data[at + 1];
          info.b = map.data[at + 2];
        }
        gst_buffer_unmap(buffer, &map);
      }
    }
    gst_sample_unref(sample);
    Impl* self = ctx->self;
    {
      std::lock_guard lock(self->mutex);
      self->video.frames++;
      self->video.width = info.width;
      self->video.height = info.height;
      self->video.r = info.r;
      self->video.g = info.g;
      self->video.b = info.b;
      self->video.encodingName = ctx->encodingName;
      if (!self->firstFrame) self->firstFrame = std::chrono::steady_clock::now();
    }
    self->notify();
    return GST_FLOW_OK;
  }

  // The chosen codec first, then the others: the answer takes the first.
  std::string preferred = "H264";

  void setPreferences(GstWebRTCRTPTransceiver* transceiver) {
    std::vector<std::string> order{preferred};
    for (const char* name : {"H264", "VP8", "VP9"}) {
      if (name != preferred) order.emplace_back(name);
    }
    std::string text;
    for (const auto& name : order) {
      if (!text.empty()) text += "; ";
      text += "application/x-rtp, media=(string)video, encoding-name=(string)" + name + ", clock-rate=(int)90000";
    }
    GstCaps* caps = gst_caps_from_string(text.c_str());
    g_object_set(transceiver, "codec-preferences", caps, nullptr);
    gst_caps_unref(caps);
  }

  static void onNewTransceiver(GstElement*, GstWebRTCRTPTransceiver* transceiver, gpointer data) {
    static_cast<Impl*>(data)->setPreferences(transceiver);
  }

  static GstPadProbeReturn onEncodedFrame(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (buffer && !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT)) {
      {
        std::lock_guard lock(self->mutex);
        self->keyframes.push_back(std::chrono::steady_clock::now());
      }
      self->notify();
    }
    return GST_PAD_PROBE_OK;
  }

  static void onPadAdded(GstElement*, GstPad* pad, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
    if (std::getenv("VQ_ANSWERER_DEBUG")) std::fprintf(stderr, "[answerer] pad added %s\n", GST_PAD_NAME(pad));
    auto* ctx = new SinkContext{self, ""};
    if (GstCaps* caps = gst_pad_get_current_caps(pad)) {
      const gchar* name = gst_structure_get_string(gst_caps_get_structure(caps, 0), "encoding-name");
      ctx->encodingName = name ? name : "";
      gst_caps_unref(caps);
    }
    std::string decoder;
    if (ctx->encodingName == "H264") {
      decoder = "rtph264depay ! h264parse name=frames ! avdec_h264";
    } else if (ctx->encodingName == "VP8") {
      decoder = "rtpvp8depay name=frames ! vp8dec";
    } else if (ctx->encodingName == "VP9") {
      decoder = "rtpvp9depay name=frames ! vp9dec";
    } else {
      std::fprintf(stderr, "[answerer] no decoder for '%s'\n", ctx->encodingName.c_str());
      delete ctx;
      return;
    }
    GError* error = nullptr;
    GstElement* bin = gst_parse_bin_from_description(
        ("queue ! " + decoder + " ! videoconvert ! video/x-raw,format=RGB ! appsink name=sink sync=false").c_str(),
        TRUE, &error);
    if (!bin) {
      g_clear_error(&error);
      delete ctx;
      return;
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(bin), "sink");
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = onSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, ctx,
                               [](gpointer d) { delete static_cast<SinkContext*>(d); });
    gst_object_unref(sink);
    // Keyframes are the encoded frames without the delta flag.
    GstElement* frames = gst_bin_get_by_name(GST_BIN(bin), "frames");
    GstPad* framesSrc = gst_element_get_static_pad(frames, "src");
    gst_pad_add_probe(framesSrc, GST_PAD_PROBE_TYPE_BUFFER, onEncodedFrame, self, nullptr);
    gst_object_unref(framesSrc);
    gst_object_unref(frames);
    gst_bin_add(GST_BIN(self->pipeline), bin);
    gst_element_sync_state_with_parent(bin);
    GstPad* binSink = gst_element_get_static_pad(bin, "sink");
    GstPadLinkReturn linked = gst_pad_link(pad, binSink);
    if (linked != GST_PAD_LINK_OK)
      std::fprintf(stderr, "[answerer] cannot decode %s: link %d\n", GST_PAD_NAME(pad), linked);
    std::lock_guard lock(self->mutex);
    if (self->decoderPad) gst_object_unref(self->decoderPad);
    self->decoderPad = binSink;
  }
};

namespace {

// Waits for a promise from the calling (test) thread; never from a signal.
const GstStructure* waitReply(GstPromise* promise) {
  if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) return nullptr;
  return gst_promise_get_reply(promise);
}

bool hasError(const GstStructure* reply) { return reply && gst_structure_has_field(reply, "error"); }

}  // namespace

Answerer::Answerer(std::function<void(int, const std::string&)> onCandidate) : impl_(std::make_unique<Impl>()) {
  gst_init(nullptr, nullptr);
  impl_->onCandidate = std::move(onCandidate);
  impl_->pipeline = GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new("answerer")));
  impl_->webrtc = gst_element_factory_make("webrtcbin", "answerer-webrtc");
  gst_object_ref(impl_->webrtc);
  gst_bin_add(GST_BIN(impl_->pipeline), impl_->webrtc);
  g_object_set(impl_->webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
  GObject* agent = nullptr;
  g_object_get(impl_->webrtc, "ice-agent", &agent, nullptr);
  if (agent) {
    gboolean ok = FALSE;
    g_signal_emit_by_name(agent, "add-local-ip-address", "127.0.0.1", &ok);
    g_object_unref(agent);
  }
  g_signal_connect(impl_->webrtc, "on-ice-candidate", G_CALLBACK(Impl::onIceCandidate), impl_.get());
  g_signal_connect(impl_->webrtc, "on-data-channel", G_CALLBACK(Impl::onDataChannel), impl_.get());
  g_signal_connect(impl_->webrtc, "pad-added", G_CALLBACK(Impl::onPadAdded), impl_.get());
  g_signal_connect(impl_->webrtc, "on-new-transceiver", G_CALLBACK(Impl::onNewTransceiver), impl_.get());
  GstBus* bus = gst_element_get_bus(impl_->pipeline);
  gst_bus_set_sync_handler(bus, Impl::onBusMessage, nullptr, nullptr);
  gst_object_unref(bus);
  gst_element_set_state(impl_->pipeline, GST_STATE_PLAYING);
}

Answerer::~Answerer() {
  close();
  if (impl_->decoderPad) gst_object_unref(impl_->decoderPad);
  for (auto& [channel, info] : impl_->channels) g_object_unref(channel);
  gst_object_unref(impl_->webrtc);
  gst_object_unref(impl_->pipeline);
}

namespace {

std::optional<std::string> payloadTypeOf(const GstSDPMedia* media, const std::string& encodingName) {
  for (guint a = 0; a < gst_sdp_media_attributes_len(media); ++a) {
    const GstSDPAttribute* attr = gst_sdp_media_get_attribute(media, a);
    if (g_strcmp0(attr->key, "rtpmap") != 0 || !attr->value) continue;
    std::string value = attr->value;
    auto space = value.find(' ');
    if (space != std::string::npos && value.compare(space + 1, encodingName.size() + 1, encodingName + "/") == 0)
      return value.substr(0, space);
  }
  return std::nullopt;
}

bool isCodecAttribute(const GstSDPAttribute* attr) {
  return g_strcmp0(attr->key, "rtpmap") == 0 || g_strcmp0(attr->key, "fmtp") == 0 ||
         g_strcmp0(attr->key, "rtcp-fb") == 0;
}

bool forPayloadType(const GstSDPAttribute* attr, const std::string& pt) {
  return attr->value && std::string(attr->value).rfind(pt + " ", 0) == 0;
}

// Replaces the codec of the answer's video section by `encodingName`, with
// the offer's lines for it.
void forceCodec(GstSDPMessage* answer, const GstSDPMessage* offer, const std::string& encodingName) {
  for (guint i = 0; i < gst_sdp_message_medias_len(answer) && i < gst_sdp_message_medias_len(offer); ++i) {
    auto* media = const_cast<GstSDPMedia*>(gst_sdp_message_get_media(answer, i));
    const GstSDPMedia* offered = gst_sdp_message_get_media(offer, i);
    if (g_strcmp0(gst_sdp_media_get_media(media), "video") != 0) continue;
    auto pt = payloadTypeOf(offered, encodingName);
    if (!pt || (gst_sdp_media_formats_len(media) > 0 && *pt == gst_sdp_media_get_format(media, 0))) continue;
    while (gst_sdp_media_formats_len(media) > 0) gst_sdp_media_remove_format(media, 0);
    gst_sdp_media_add_format(media, pt->c_str());
    for (guint a = gst_sdp_media_attributes_len(media); a-- > 0;) {
      if (isCodecAttribute(gst_sdp_media_get_attribute(media, a))) gst_sdp_media_remove_attribute(media, a);
    }
    for (guint a = 0; a < gst_sdp_media_attributes_len(offered); ++a) {
      const GstSDPAttribute* attr = gst_sdp_media_get_attribute(offered, a);
      if (isCodecAttribute(attr) && forPayloadType(attr, *pt))
        gst_sdp_media_add_attribute(media, attr->key, attr->value);
    }
  }
}

}  // namespace

std::optional<std::string> Answerer::answer(const std::string& offer, const std::string& encodingName) {
  GstSDPMessage* sdp = nullptr;
  if (gst_sdp_message_new_from_text(offer.c_str(), &sdp) != GST_SDP_OK) return std::nullopt;
  // As a browser does, answer with the codec the offer lists first: put the
  // chosen one first (as the host's own offer rewriting does).
  for (guint i = 0; i < gst_sdp_message_medias_len(sdp); ++i) {
    GstSDPMedia* media = const_cast<GstSDPMedia*>(gst_sdp_message_get_media(sdp, i));
    if (g_strcmp0(gst_sdp_media_get_media(media), "video") != 0) continue;
    std::vector<std::string> formats, chosen;
    for (guint f = 0; f < gst_sdp_media_formats_len(media); ++f) {
      std::string pt = gst_sdp_media_get_format(media, f);
      const gchar* rtpmap = nullptr;
      for (guint a = 0; a < gst_sdp_media_attributes_len(media); ++a) {
        const GstSDPAttribute* attr = gst_sdp_media_get_attribute(media, a);
        if (g_strcmp0(attr->key, "rtpmap") == 0 && attr->value && std::string(attr->value).rfind(pt + " ", 0) == 0)
          rtpmap = attr->value;
      }
      bool match = rtpmap && std::string(rtpmap).find(" " + encodingName + "/") != std::string::npos;
      (match ? chosen : formats).push_back(pt);
    }
    while (gst_sdp_media_formats_len(media) > 0) gst_sdp_media_remove_format(media, 0);
    for (const auto& pt : chosen) gst_sdp_media_add_format(media, pt.c_str());
    for (const auto& pt : formats) gst_sdp_media_add_format(media, pt.c_str());
  }
  if (std::getenv("VQ_ANSWERER_DEBUG")) {
    gchar* t = gst_sdp_message_as_text(sdp);
    std::fprintf(stderr, "[answerer] reordered offer:\n%s\n", t);
    g_free(t);
  }
  GstSDPMessage* offerCopy = nullptr;
  gst_sdp_message_copy(sdp, &offerCopy);
  std::unique_ptr<GstSDPMessage, decltype(&gst_sdp_message_free)> offered(offerCopy, gst_sdp_message_free);
  GstWebRTCSessionDescription* remote = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_OFFER, sdp);
  GstPromise* promise = gst_promise_new();
  g_signal_emit_by_name(impl_->webrtc, "set-remote-description", remote, promise);
  const GstStructure* reply = waitReply(promise);
  bool ok = !hasError(reply);
  gst_promise_unref(promise);
  gst_webrtc_session_description_free(remote);
  if (!ok) return std::nullopt;

  impl_->preferred = encodingName;
  GArray* transceivers = nullptr;
  g_signal_emit_by_name(impl_->webrtc, "get-transceivers", &transceivers);
  if (transceivers) {
    for (guint i = 0; i < transceivers->len; ++i)
      impl_->setPreferences(g_array_index(transceivers, GstWebRTCRTPTransceiver*, i));
    g_array_unref(transceivers);
  }
  promise = gst_promise_new();
  g_signal_emit_by_name(impl_->webrtc, "create-answer", nullptr, promise);
  reply = waitReply(promise);
  GstWebRTCSessionDescription* answer = nullptr;
  if (reply && !hasError(reply))
    gst_structure_get(reply, "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &answer, nullptr);
  gst_promise_unref(promise);
  if (!answer) return std::nullopt;
  // webrtcbin as an answerer keeps the codec it answered before; a browser
  // takes the offer's first. Make the answer say the chosen codec.
  forceCodec(answer->sdp, offered.get(), encodingName);
  gchar* text = gst_sdp_message_as_text(answer->sdp);
  std::string result = text ? text : "";
  g_free(text);
  if (std::getenv("VQ_ANSWERER_DEBUG")) {
    gchar* reordered = gst_sdp_message_as_text(answer->sdp);
    std::fprintf(stderr, "[answerer] answer:\n%s\n", reordered);
    g_free(reordered);
  }
  promise = gst_promise_new();
  g_signal_emit_by_name(impl_->webrtc, "set-local-description", answer, promise);
  reply = waitReply(promise);
  ok = !hasError(reply);
  gst_promise_unref(promise);
  gst_webrtc_session_description_free(answer);
  if (!ok) return std::nullopt;
  return result;
}

void Answerer::addCandidate(int mline, const std::string& candidate) {
  g_signal_emit_by_name(impl_->webrtc, "add-ice-candidate", static_cast<guint>(mline), candidate.c_str());
}

bool Answerer::waitForChannels(std::size_t count, std::chrono::milliseconds timeout) {
  return impl_->waitFor(timeout, [&] { return impl_->channels.size() >= count; });
}

std::vector<Answerer::Channel> Answerer::channels() const {
  std::lock_guard lock(impl_->mutex);
  std::vector<Channel> out;
  for (const auto& [c, info] : impl_->channels) out.push_back(info);
  return out;
}

bool Answerer::waitForOpen(const std::string& label, std::chrono::milliseconds timeout) {
  return impl_->waitFor(timeout, [&] {
    for (const auto& [c, info] : impl_->channels) {
      if (info.label != label) continue;
      GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
      g_object_get(c, "ready-state", &state, nullptr);
      if (state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN) return true;
    }
    return false;
  });
}

bool Answerer::send(const std::string& label, const std::string& data, bool binary) {
  GstWebRTCDataChannel* channel = nullptr;
  {
    std::lock_guard lock(impl_->mutex);
    for (const auto& [c, info] : impl_->channels) {
      if (info.label == label) channel = c;
    }
  }
  if (!channel) return false;
  GError* error = nullptr;
  gboolean ok;
  if (binary) {
    GBytes* bytes = g_bytes_new(data.data(), data.size());
    ok = gst_webrtc_data_channel_send_data_full(channel, bytes, &error);
    g_bytes_unref(bytes);
  } else {
    ok = gst_webrtc_data_channel_send_string_full(channel, data.c_str(), &error);
  }
  g_clear_error(&error);
  return ok;
}

bool Answerer::waitForMessages(std::size_t count, std::chrono::milliseconds timeout) {
  return impl_->waitFor(timeout, [&] { return impl_->messages.size() >= count; });
}

std::vector<Answerer::Message> Answerer::messages() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->messages;
}

bool Answerer::waitForVideo(int frames, std::chrono::milliseconds timeout, std::function<bool(const Video&)> accept) {
  return impl_->waitFor(timeout, [&] { return impl_->video.frames >= frames && (!accept || accept(impl_->video)); });
}

Answerer::Video Answerer::video() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->video;
}

std::optional<std::chrono::steady_clock::time_point> Answerer::firstFrameTime() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->firstFrame;
}

std::vector<std::chrono::steady_clock::time_point> Answerer::keyframeTimes() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->keyframes;
}

bool Answerer::waitForKeyframes(std::size_t count, std::chrono::milliseconds timeout) {
  return impl_->waitFor(timeout, [&] { return impl_->keyframes.size() >= count; });
}

bool Answerer::requestKeyframe() {
  GstPad* pad = nullptr;
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->decoderPad) pad = GST_PAD(gst_object_ref(impl_->decoderPad));
  }
  if (!pad) return false;
  // Upstream through the receiving RTP session, which sends the sender a
  // picture loss indication.
  bool sent = gst_pad_push_event(pad, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
  gst_object_unref(pad);
  return sent;
}

int Answerer::iceConnectionState() const {
  GstWebRTCICEConnectionState state = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
  g_object_get(impl_->webrtc, "ice-connection-state", &state, nullptr);
  return static_cast<int>(state);
}

void Answerer::close() {
  if (impl_->closed) return;
  impl_->closed = true;
  // A browser closing its peer connection aborts the SCTP association while
  // its transport still runs; stopping the SCTP encoder first does the same.
  GstIterator* it = gst_bin_iterate_recurse(GST_BIN(impl_->webrtc));
  GValue item = G_VALUE_INIT;
  while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
    auto* element = GST_ELEMENT(g_value_get_object(&item));
    GstElementFactory* factory = gst_element_get_factory(element);
    if (factory && g_strcmp0(GST_OBJECT_NAME(factory), "sctpenc") == 0) gst_element_set_state(element, GST_STATE_NULL);
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(it);
  gst_element_set_state(impl_->pipeline, GST_STATE_NULL);
}

std::optional<std::string> missingForAnswerer() {
  gst_init(nullptr, nullptr);
  for (const char* e :
       {"webrtcbin", "nicesrc", "decodebin", "videoconvert", "appsink", "vp8dec", "x264enc", "vp8enc", "avdec_h264"}) {
    GstElementFactory* f = gst_element_factory_find(e);
    if (!f) return std::string("GStreamer element ") + e + " is not installed";
    gst_object_unref(f);
  }
  return std::nullopt;
}

}  // namespace vq::testing
