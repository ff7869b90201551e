#define GST_USE_UNSTABLE_API
#include "platform/gst/peer_connection.h"

#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <functional>
#include <mutex>
#include <utility>

#include "base/log.h"
#include "base/random.h"
#include "base/timer.h"
#include "platform/gst/data_channel.h"
#include "platform/gst/ice_servers.h"
#include "platform/gst/runtime.h"
#include "platform/gst/state_maps.h"
#include "platform/gst/video_sender.h"

namespace vq::gst {

class PeerConnectionCore : public std::enable_shared_from_this<PeerConnectionCore> {
 public:
  PeerConnectionCore(std::shared_ptr<Runtime> runtime, std::weak_ptr<webrtc::PeerConnectionDelegate> delegate)
      : rt(std::move(runtime)), delegate(std::move(delegate)) {}
  ~PeerConnectionCore();

  bool start(const webrtc::PeerConnectionConfig& config);
  void createOffer(webrtc::OfferCompletion done);
  void setLocalDescription(webrtc::SdpType type, const std::string& sdp, webrtc::DoneCompletion done);
  void setRemoteDescription(webrtc::SdpType type, const std::string& sdp, webrtc::DoneCompletion done);
  void addIceCandidate(const webrtc::IceCandidate& candidate, webrtc::DoneCompletion done);
  std::shared_ptr<webrtc::DataChannel> createDataChannel(const std::string& label, const webrtc::DataChannelInit& init);
  std::shared_ptr<webrtc::RtpTransceiver> addSendOnlyTransceiver(std::shared_ptr<webrtc::VideoTrack> track);
  std::vector<std::shared_ptr<webrtc::RtpSender>> senderList() const;
  void close();

  // Strand: events.
  void deliverIce(int gstState);
  void deliverSignaling(webrtc::SignalingState state);
  void deliverCandidate(unsigned mline, const std::string& candidate);
  void transportFailed(const std::string& reason);
  void pipelineError(const std::string& message, bool fromWebrtcbin);
  void watchInbound();
  void checkInbound();

  const std::shared_ptr<Runtime> rt;
  const std::weak_ptr<webrtc::PeerConnectionDelegate> delegate;
  GstElement* pipeline = nullptr;  // references, released by the teardown
  GstElement* webrtc = nullptr;
  std::atomic<bool> closed{false};
  std::atomic<bool> hasRemote{false};
  std::atomic<webrtc::SignalingState> signaling{webrtc::SignalingState::Stable};
  // When a packet last arrived from the remote peer (the strand's clock).
  std::atomic<int64_t> lastInboundNs{0};

 private:
  void failLater(webrtc::DoneCompletion done, std::string error);
  void offerCreated(std::string sdp, std::string error, webrtc::OfferCompletion done);

  // Strand only.
  bool dead_ = false;         // failed was reported; no further ICE states
  bool peerChanged_ = false;  // an answer from another peer was refused
  int lastIce_ = webrtc::kIceNew;
  webrtc::SignalingState lastSignalingDelivered_ = webrtc::SignalingState::Stable;
  std::optional<PeerIdentity> remoteIdentity_;
  SdpSummary local_, remote_;
  bool sessionIdChecked_ = false;
  std::optional<std::string> sessionIdOverride_;
  // Every local candidate gathered so far; later offers carry them.
  std::vector<GatheredCandidate> gathered_;
  bool watchingInbound_ = false;
  std::unique_ptr<Timer> silenceTimer_;

  mutable std::mutex listMutex_;
  std::vector<std::shared_ptr<GstRtpSender>> senders_;
  std::vector<std::shared_ptr<GstDataChannel>> channels_;
};

namespace {

using WeakCore = std::weak_ptr<PeerConnectionCore>;
constexpr const char* kClosedError = "the peer connection is closed";

void freeWeakCore(gpointer data, GClosure*) { delete static_cast<WeakCore*>(data); }

// A promise whose outcome is handed to `handler` exactly once, on the thread
// that resolves it: replied, interrupted, expired, or dropped unresolved.
using PromiseHandler = std::function<void(const GstStructure* reply, std::string error)>;
struct PromiseCall {
  PromiseHandler handler;
  bool called = false;
};

void onPromiseChanged(GstPromise* promise, gpointer data) {
  auto* call = static_cast<PromiseCall*>(data);
  call->called = true;
  // Resolved already: this does not block.
  GstPromiseResult result = gst_promise_wait(promise);
  const GstStructure* reply = nullptr;
  std::string error;
  if (result == GST_PROMISE_RESULT_REPLIED) {
    reply = gst_promise_get_reply(promise);
    if (reply && gst_structure_has_field(reply, "error")) {
      GError* e = nullptr;
      gst_structure_get(reply, "error", G_TYPE_ERROR, &e, nullptr);
      error = e && e->message ? e->message : "unknown error";
      g_clear_error(&e);
    }
  } else {
    error = result == GST_PROMISE_RESULT_INTERRUPTED ? "interrupted" : "expired";
  }
  call->handler(reply, std::move(error));
}

void onPromiseFreed(gpointer data) {
  auto* call = static_cast<PromiseCall*>(data);
  if (!call->called) call->handler(nullptr, kClosedError);
  delete call;
}

GstPromise* makePromise(PromiseHandler handler) {
  return gst_promise_new_with_change_func(onPromiseChanged, new PromiseCall{std::move(handler)}, onPromiseFreed);
}

GstWebRTCSessionDescription* parseDescription(webrtc::SdpType type, const std::string& sdp) {
  GstSDPMessage* message = nullptr;
  if (gst_sdp_message_new_from_text(sdp.c_str(), &message) != GST_SDP_OK) {
    if (message) gst_sdp_message_free(message);
    return nullptr;
  }
  return gst_webrtc_session_description_new(
      type == webrtc::SdpType::Offer ? GST_WEBRTC_SDP_TYPE_OFFER : GST_WEBRTC_SDP_TYPE_ANSWER, message);
}

std::string randomSessionId() { return std::to_string(secureRandom().uniform(1ULL << 62) + 1); }

GstBusSyncReply onBusMessage(GstBus*, GstMessage* message, gpointer data) {
  if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR) return GST_BUS_DROP;
  auto self = static_cast<WeakCore*>(data)->lock();
  if (!self || self->closed) return GST_BUS_DROP;
  GError* error = nullptr;
  gchar* debug = nullptr;
  gst_message_parse_error(message, &error, &debug);
  std::string text = error && error->message ? error->message : "unknown error";
  g_clear_error(&error);
  g_free(debug);
  GstObject* src = GST_MESSAGE_SRC(message);
  bool fromWebrtcbin =
      src && (src == GST_OBJECT(self->webrtc) || gst_object_has_as_ancestor(src, GST_OBJECT(self->webrtc)));
  std::string name = src ? GST_OBJECT_NAME(src) : "";
  self->rt->deliver([self, text = name + ": " + text, fromWebrtcbin] { self->pipelineError(text, fromWebrtcbin); });
  return GST_BUS_DROP;
}

GstPadProbeReturn onInbound(GstPad*, GstPadProbeInfo*, gpointer data) {
  if (auto self = static_cast<WeakCore*>(data)->lock()) self->lastInboundNs = self->rt->strand.now().count();
  return GST_PAD_PROBE_OK;
}

void onIceCandidate(GstElement*, guint mline, gchar* candidate, gpointer data) {
  auto self = static_cast<WeakCore*>(data)->lock();
  if (!self || self->closed) return;
  std::string text = candidate ? candidate : "";
  self->rt->deliver([self, mline, text] { self->deliverCandidate(mline, text); });
}

void onIceConnectionState(GstElement* element, GParamSpec*, gpointer data) {
  auto self = static_cast<WeakCore*>(data)->lock();
  if (!self || self->closed) return;
  GstWebRTCICEConnectionState state = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
  g_object_get(element, "ice-connection-state", &state, nullptr);
  self->rt->deliver([self, state] { self->deliverIce(static_cast<int>(state)); });
}

void onConnectionState(GstElement* element, GParamSpec*, gpointer data) {
  auto self = static_cast<WeakCore*>(data)->lock();
  if (!self || self->closed) return;
  GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
  g_object_get(element, "connection-state", &state, nullptr);
  if (static_cast<int>(state) != kGstPeerConnectionFailed) return;
  self->rt->deliver([self] { self->transportFailed("the DTLS transport failed"); });
}

void onSignalingState(GstElement* element, GParamSpec*, gpointer data) {
  auto self = static_cast<WeakCore*>(data)->lock();
  if (!self || self->closed) return;
  GstWebRTCSignalingState state = GST_WEBRTC_SIGNALING_STATE_STABLE;
  g_object_get(element, "signaling-state", &state, nullptr);
  auto mapped = signalingStateFromGst(static_cast<int>(state));
  self->rt->deliver([self, mapped] { self->deliverSignaling(mapped); });
}

}  // namespace

PeerConnectionCore::~PeerConnectionCore() {
  // Only a connection whose start failed still holds these here.
  if (pipeline) {
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
  }
  if (webrtc) gst_object_unref(webrtc);
}

bool PeerConnectionCore::start(const webrtc::PeerConnectionConfig& config) {
  pipeline = GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr)));
  GstElement* bin = gst_element_factory_make("webrtcbin", nullptr);
  if (!bin) {
    logLine("[webrtc] webrtcbin is not available");
    return false;
  }
  webrtc = GST_ELEMENT(gst_object_ref(bin));
  gst_bin_add(GST_BIN(pipeline), bin);
  g_object_set(webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);

  auto ice = toWebrtcbinIceServers(config.iceServers);
  for (const auto& note : ice.notes) logLine(note);
  if (ice.stunServer) g_object_set(webrtc, "stun-server", ice.stunServer->c_str(), nullptr);
  for (const auto& turn : ice.turnServers) {
    gboolean ok = FALSE;
    g_signal_emit_by_name(webrtc, "add-turn-server", turn.c_str(), &ok);
    if (!ok) logLine("[webrtc] a TURN server was not accepted by webrtcbin");
  }
  if (rt->options.addLoopbackAddress) {
    GObject* agent = nullptr;
    g_object_get(webrtc, "ice-agent", &agent, nullptr);
    if (agent) {
      gboolean ok = FALSE;
      if (g_signal_lookup("add-local-ip-address", G_OBJECT_TYPE(agent)))
        g_signal_emit_by_name(agent, "add-local-ip-address", "127.0.0.1", &ok);
      g_object_unref(agent);
    }
  }

  // webrtcbin's own thread runs these: copy, post, return.
  auto connect = [&](const char* signal, GCallback callback) {
    g_signal_connect_data(webrtc, signal, callback, new WeakCore(weak_from_this()), freeWeakCore, GConnectFlags(0));
  };
  connect("on-ice-candidate", G_CALLBACK(onIceCandidate));
  connect("notify::ice-connection-state", G_CALLBACK(onIceConnectionState));
  connect("notify::connection-state", G_CALLBACK(onConnectionState));
  connect("notify::signaling-state", G_CALLBACK(onSignalingState));

  GstBus* bus = gst_element_get_bus(pipeline);
  gst_bus_set_sync_handler(bus, onBusMessage, new WeakCore(weak_from_this()),
                           [](gpointer data) { delete static_cast<WeakCore*>(data); });
  gst_object_unref(bus);

  if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    logLine("[webrtc] the peer connection's pipeline did not start");
    return false;
  }
  return true;
}

void PeerConnectionCore::failLater(webrtc::DoneCompletion done, std::string error) {
  if (!done) return;
  rt->deliver([done = std::move(done), error = std::move(error)] { done(error); });
}

void PeerConnectionCore::createOffer(webrtc::OfferCompletion done) {
  if (closed) {
    rt->deliver([done = std::move(done)] {
      if (done) done(std::nullopt, kClosedError);
    });
    return;
  }
  auto self = shared_from_this();
  rt->ops.post([self, done = std::move(done)]() mutable {
    GstPromise* promise = makePromise([self, done = std::move(done)](const GstStructure* reply, std::string error) {
      std::string sdp;
      if (error.empty()) {
        GstWebRTCSessionDescription* offer = nullptr;
        if (reply) gst_structure_get(reply, "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &offer, nullptr);
        if (offer) {
          gchar* text = gst_sdp_message_as_text(offer->sdp);
          sdp = text ? text : "";
          g_free(text);
          gst_webrtc_session_description_free(offer);
        } else {
          error = "no offer was created";
        }
      }
      self->rt->deliver([self, sdp = std::move(sdp), error = std::move(error), done]() mutable {
        self->offerCreated(std::move(sdp), std::move(error), std::move(done));
      });
    });
    g_signal_emit_by_name(self->webrtc, "create-offer", nullptr, promise);
    gst_promise_unref(promise);
  });
}

void PeerConnectionCore::offerCreated(std::string sdp, std::string error, webrtc::OfferCompletion done) {
  if (!done) return;
  if (closed) return done(std::nullopt, kClosedError);
  if (!error.empty()) return done(std::nullopt, error);
  // A linked encoder narrows webrtcbin's offer to its one codec; list every
  // codec again so that the viewer's answer may switch.
  std::vector<std::shared_ptr<GstRtpSender>> senders;
  {
    std::lock_guard lock(listMutex_);
    senders = senders_;
  }
  for (const auto& sender : senders) {
    if (!sender->hasBranch()) continue;
    if (auto mline = sender->mlineIndex()) sdp = restoreSectionCodecs(sdp, *mline, rt->codecs);
  }
  // Each connection must start a new session as the viewer sees it (a new o=
  // session id); webrtcbin draws it at random, this makes sure.
  if (!sessionIdChecked_) {
    sessionIdChecked_ = true;
    std::string id = summarizeSdp(sdp).sessionId;
    std::lock_guard lock(rt->sessionMutex);
    if (!id.empty() && id == rt->lastFirstSessionId) sessionIdOverride_ = randomSessionId();
    rt->lastFirstSessionId = sessionIdOverride_.value_or(id);
  }
  if (sessionIdOverride_) sdp = withSessionId(sdp, *sessionIdOverride_);
  // webrtcbin gathers once per connection and trickles the candidates once; a
  // viewer that joins afterwards learns them from the offer itself.
  sdp = withCandidates(sdp, gathered_);
  done(std::move(sdp), "");
}

void PeerConnectionCore::setLocalDescription(webrtc::SdpType type, const std::string& sdp,
                                             webrtc::DoneCompletion done) {
  if (closed) return failLater(std::move(done), kClosedError);
  auto self = shared_from_this();
  rt->ops.post([self, type, sdp, done = std::move(done)]() mutable {
    // The candidates in an offer are for the viewer; webrtcbin has its own.
    GstWebRTCSessionDescription* description = parseDescription(type, withoutCandidates(sdp));
    if (!description) return self->failLater(std::move(done), "the SDP could not be parsed");
    GstPromise* promise =
        makePromise([self, type, sdp, done = std::move(done)](const GstStructure*, std::string error) {
          self->rt->deliver([self, type, sdp, error = std::move(error), done] {
            if (self->closed) {
              if (done) done(std::string(kClosedError));
              return;
            }
            if (error.empty()) {
              self->local_ = summarizeSdp(sdp);
              self->signaling = type == webrtc::SdpType::Offer ? webrtc::SignalingState::HaveLocalOffer
                                                               : webrtc::SignalingState::Stable;
            }
            if (done) done(error.empty() ? std::nullopt : std::optional<std::string>(error));
          });
        });
    g_signal_emit_by_name(self->webrtc, "set-local-description", description, promise);
    gst_promise_unref(promise);
    gst_webrtc_session_description_free(description);
  });
}

void PeerConnectionCore::setRemoteDescription(webrtc::SdpType type, const std::string& sdp,
                                              webrtc::DoneCompletion done) {
  VQ_DCHECK_ON(rt->strand);
  if (closed) return failLater(std::move(done), kClosedError);
  SdpSummary summary = summarizeSdp(sdp);
  std::optional<PeerIdentity> identity = peerIdentity(summary);
  if (type == webrtc::SdpType::Answer && remoteIdentity_ && identity && peerChanged(*remoteIdentity_, *identity)) {
    // A reloaded or replaced viewer answering with a fresh peer connection:
    // it cannot join this established session.
    logLine("[webrtc] the answer comes from another remote peer; this connection must be rebuilt");
    peerChanged_ = true;  // its candidates are not for this session either
    failLater(std::move(done), "remote peer changed; session must be rebuilt");
    auto self = shared_from_this();
    rt->deliver([self] { self->transportFailed("the remote peer changed"); });
    return;
  }

  // The codec each sender's section of the answer selected.
  std::vector<std::pair<std::shared_ptr<GstRtpSender>, const AvailableCodec*>> plan;
  if (type == webrtc::SdpType::Answer) {
    std::lock_guard lock(listMutex_);
    for (const auto& sender : senders_) {
      std::optional<int> index = sender->mlineIndex();
      const SdpMediaSection* section = nullptr;
      if (index && *index >= 0 && *index < static_cast<int>(summary.media.size())) {
        section = &summary.media[*index];
      } else {
        for (const auto& m : summary.media) {
          if (m.media == "video") {
            section = &m;
            break;
          }
        }
      }
      const AvailableCodec* codec = section ? selectedCodec(*section, rt->codecs) : nullptr;
      if (!codec) logLine("[webrtc] the answer selects no video codec this host can send");
      plan.emplace_back(sender, codec);
    }
  }

  auto self = shared_from_this();
  rt->ops.post([self, type, sdp, summary = std::move(summary), identity = std::move(identity), plan = std::move(plan),
                done = std::move(done)]() mutable {
    // The encoder branch goes onto the transceiver's pad before webrtcbin
    // takes the answer.
    for (const auto& [sender, codec] : plan) sender->useCodec(codec);
    GstWebRTCSessionDescription* description = parseDescription(type, sdp);
    if (!description) return self->failLater(std::move(done), "the SDP could not be parsed");
    GstPromise* promise = makePromise([self, type, summary = std::move(summary), identity = std::move(identity),
                                       done = std::move(done)](const GstStructure*, std::string error) mutable {
      self->rt->deliver([self, type, summary = std::move(summary), identity = std::move(identity),
                         error = std::move(error), done = std::move(done)]() mutable {
        if (self->closed) {
          if (done) done(std::string(kClosedError));
          return;
        }
        if (error.empty()) {
          self->remote_ = std::move(summary);
          if (type == webrtc::SdpType::Answer && !self->remoteIdentity_) self->remoteIdentity_ = identity;
          self->hasRemote = true;
          self->signaling = type == webrtc::SdpType::Answer ? webrtc::SignalingState::Stable
                                                            : webrtc::SignalingState::HaveRemoteOffer;
        }
        if (done) done(error.empty() ? std::nullopt : std::optional<std::string>(error));
      });
    });
    g_signal_emit_by_name(self->webrtc, "set-remote-description", description, promise);
    gst_promise_unref(promise);
    gst_webrtc_session_description_free(description);
  });
}

void PeerConnectionCore::addIceCandidate(const webrtc::IceCandidate& candidate, webrtc::DoneCompletion done) {
  VQ_DCHECK_ON(rt->strand);
  if (closed) return failLater(std::move(done), kClosedError);
  auto succeed = [&] {
    if (done) rt->deliver([done = std::move(done)] { done(std::nullopt); });
  };
  // Candidates of a session that is being rebuilt go nowhere.
  if (dead_ || peerChanged_) return succeed();
  std::string line = candidate.candidate;
  if (line.rfind("a=", 0) == 0) line.erase(0, 2);
  if (line.empty()) return succeed();  // end of candidates: nothing to add
  if (line.rfind("candidate:", 0) != 0) return failLater(std::move(done), "malformed ICE candidate");
  const SdpSummary& sections = remote_.media.empty() ? local_ : remote_;
  int index = candidate.sdpMLineIndex;
  if (candidate.sdpMid) {
    if (auto byMid = sectionIndexForMid(sections, *candidate.sdpMid)) index = *byMid;
  }
  if (index < 0 || (!sections.media.empty() && index >= static_cast<int>(sections.media.size()))) {
    return failLater(std::move(done), "no media section for the ICE candidate");
  }
  auto self = shared_from_this();
  rt->ops.post([self, index, line] {
    g_signal_emit_by_name(self->webrtc, "add-ice-candidate", static_cast<guint>(index), line.c_str());
  });
  succeed();
}

std::shared_ptr<webrtc::DataChannel> PeerConnectionCore::createDataChannel(const std::string& label,
                                                                           const webrtc::DataChannelInit& init) {
  if (closed) return nullptr;
  if (init.maxPacketLifeTimeMs && init.maxRetransmits) return nullptr;  // one or the other
  GstStructure* options =
      gst_structure_new("data-channel-options", "ordered", G_TYPE_BOOLEAN, init.ordered ? TRUE : FALSE, nullptr);
  if (init.maxPacketLifeTimeMs)
    gst_structure_set(options, "max-packet-lifetime", G_TYPE_INT, *init.maxPacketLifeTimeMs, nullptr);
  if (init.maxRetransmits) gst_structure_set(options, "max-retransmits", G_TYPE_INT, *init.maxRetransmits, nullptr);
  GstWebRTCDataChannel* channel = nullptr;
  g_signal_emit_by_name(webrtc, "create-data-channel", label.c_str(), options, &channel);
  gst_structure_free(options);
  if (!channel) return nullptr;
  auto dc = GstDataChannel::create(rt, channel, delegate);
  std::lock_guard lock(listMutex_);
  channels_.push_back(dc);
  return dc;
}

std::shared_ptr<webrtc::RtpTransceiver> PeerConnectionCore::addSendOnlyTransceiver(
    std::shared_ptr<webrtc::VideoTrack> track) {
  if (closed) return nullptr;
  if (rt->codecs.empty()) {
    logLine("[webrtc] no video encoder is installed; no video can be sent");
    return nullptr;
  }
  // The pad request creates the transceiver (add-transceiver as well would
  // make a second one). No encoder is linked yet, so that the offer lists
  // every codec of the preferences.
  GstPad* pad = gst_element_request_pad_simple(webrtc, "sink_%u");
  if (!pad) return nullptr;
  GstWebRTCRTPTransceiver* transceiver = nullptr;
  g_object_get(pad, "transceiver", &transceiver, nullptr);
  if (!transceiver) {
    gst_element_release_request_pad(webrtc, pad);
    gst_object_unref(pad);
    return nullptr;
  }
  g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, nullptr);
  GstCaps* caps = gst_caps_from_string(codecPreferenceCaps(rt->codecs).c_str());
  g_object_set(transceiver, "codec-preferences", caps, nullptr);
  gst_caps_unref(caps);
  auto sender = std::make_shared<GstRtpSender>(rt, pipeline, pad, transceiver);
  gst_object_unref(transceiver);
  gst_object_unref(pad);
  sender->replaceTrack(std::move(track));
  {
    std::lock_guard lock(listMutex_);
    senders_.push_back(sender);
  }
  return std::make_shared<GstRtpTransceiver>(sender);
}

std::vector<std::shared_ptr<webrtc::RtpSender>> PeerConnectionCore::senderList() const {
  std::lock_guard lock(listMutex_);
  return {senders_.begin(), senders_.end()};
}

void PeerConnectionCore::close() {
  if (closed.exchange(true)) return;
  signaling = webrtc::SignalingState::Closed;
  silenceTimer_.reset();
  std::vector<std::shared_ptr<GstRtpSender>> senders;
  {
    std::lock_guard lock(listMutex_);
    senders = senders_;
  }
  for (const auto& s : senders) s->stop();
  {
    std::lock_guard lock(listMutex_);
    for (const auto& ch : channels_) ch->markClosed();
  }
  auto self = shared_from_this();
  // After the actions already queued: close the channels (the remote side
  // learns it while the transport lives), then stop the pipeline on the
  // teardown queue, then report every channel closed that has not said so
  // (a dead transport never completes the closing handshake).
  rt->ops.post([self] {
    std::vector<std::shared_ptr<GstDataChannel>> channels;
    {
      std::lock_guard lock(self->listMutex_);
      channels = self->channels_;
    }
    for (const auto& ch : channels) ch->close();
    self->rt->teardown.post([self, channels] {
      gst_element_set_state(self->pipeline, GST_STATE_NULL);
      for (const auto& ch : channels) ch->detach();
      GstBus* bus = gst_element_get_bus(self->pipeline);
      gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
      gst_object_unref(bus);
      gst_object_unref(std::exchange(self->webrtc, nullptr));
      gst_object_unref(std::exchange(self->pipeline, nullptr));
      self->rt->deliver([self, channels] {
        for (const auto& ch : channels) ch->deliverState(webrtc::DataChannelState::Closed);
        std::lock_guard lock(self->listMutex_);
        self->channels_.clear();
      });
    });
  });
}

void PeerConnectionCore::deliverIce(int gstState) {
  if (closed || dead_) return;
  int state = iceStateFromGst(gstState);
  if (state == lastIce_) return;
  lastIce_ = state;
  if (state == webrtc::kIceFailed) dead_ = true;
  if (state == webrtc::kIceConnected || state == webrtc::kIceCompleted) watchInbound();
  if (auto d = delegate.lock()) d->onIceConnectionStateChange(state);
}

// webrtcbin is not told when the remote peer vanishes (a browser tab that
// crashed, a network that went away): ICE stays connected. A browser checks
// its connection every few seconds, and the session's own traffic draws
// replies, so a long silence means the transport is dead.
void PeerConnectionCore::watchInbound() {
  if (watchingInbound_ || rt->options.silenceTimeoutMs <= 0) return;
  watchingInbound_ = true;
  lastInboundNs = rt->strand.now().count();
  GstIterator* it = gst_bin_iterate_recurse(GST_BIN(webrtc));
  GValue item = G_VALUE_INIT;
  while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
    auto* element = GST_ELEMENT(g_value_get_object(&item));
    GstElementFactory* factory = gst_element_get_factory(element);
    if (factory && g_strcmp0(GST_OBJECT_NAME(factory), "nicesrc") == 0) {
      if (GstPad* pad = gst_element_get_static_pad(element, "src")) {
        gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST), onInbound,
                          new WeakCore(weak_from_this()), [](gpointer data) { delete static_cast<WeakCore*>(data); });
        gst_object_unref(pad);
      }
    }
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(it);
  std::weak_ptr<PeerConnectionCore> weak = weak_from_this();
  silenceTimer_ = Timer::repeating(rt->strand, std::chrono::seconds(1), std::chrono::seconds(1), [weak] {
    if (auto self = weak.lock()) self->checkInbound();
  });
}

void PeerConnectionCore::checkInbound() {
  if (closed || dead_) {
    silenceTimer_.reset();
    return;
  }
  const int64_t silentMs = (rt->strand.now().count() - lastInboundNs.load()) / 1'000'000;
  if (silentMs < rt->options.silenceTimeoutMs) return;
  silenceTimer_.reset();
  transportFailed("nothing received from the remote peer for " + std::to_string(silentMs / 1000) + " s");
}

void PeerConnectionCore::transportFailed(const std::string& reason) {
  if (closed || dead_) return;
  dead_ = true;
  lastIce_ = webrtc::kIceFailed;
  logLine("[webrtc] transport failed (" + reason + "); reporting ICE state failed");
  if (auto d = delegate.lock()) d->onIceConnectionStateChange(webrtc::kIceFailed);
}

void PeerConnectionCore::pipelineError(const std::string& message, bool fromWebrtcbin) {
  if (closed) return;
  if (fromWebrtcbin) return transportFailed(message);
  logLine("[webrtc] video branch error: " + message);
}

void PeerConnectionCore::deliverSignaling(webrtc::SignalingState state) {
  if (closed) return;
  signaling = state;
  if (state == lastSignalingDelivered_) return;
  lastSignalingDelivered_ = state;
  if (auto d = delegate.lock()) d->onSignalingStateChange(state);
}

void PeerConnectionCore::deliverCandidate(unsigned mline, const std::string& candidate) {
  if (closed || candidate.empty()) return;  // "" ends the candidates: not sent
  webrtc::IceCandidate c;
  c.candidate = candidate;
  c.sdpMLineIndex = static_cast<int32_t>(mline);
  if (mline < local_.media.size() && !local_.media[mline].mid.empty()) c.sdpMid = local_.media[mline].mid;
  gathered_.push_back({mline, candidate});
  if (auto d = delegate.lock()) d->onIceCandidate(c);
}

// The port object.

std::shared_ptr<GstPeerConnection> GstPeerConnection::create(std::shared_ptr<Runtime> runtime,
                                                             const webrtc::PeerConnectionConfig& config,
                                                             std::weak_ptr<webrtc::PeerConnectionDelegate> delegate) {
  auto core = std::make_shared<PeerConnectionCore>(std::move(runtime), std::move(delegate));
  if (!core->start(config)) return nullptr;
  return std::make_shared<GstPeerConnection>(std::move(core));
}

GstPeerConnection::~GstPeerConnection() { core_->close(); }

void GstPeerConnection::createOffer(webrtc::OfferCompletion done) { core_->createOffer(std::move(done)); }

void GstPeerConnection::setLocalDescription(webrtc::SdpType type, const std::string& sdp, webrtc::DoneCompletion done) {
  core_->setLocalDescription(type, sdp, std::move(done));
}

void GstPeerConnection::setRemoteDescription(webrtc::SdpType type, const std::string& sdp,
                                             webrtc::DoneCompletion done) {
  core_->setRemoteDescription(type, sdp, std::move(done));
}

bool GstPeerConnection::hasRemoteDescription() const { return core_->hasRemote; }

webrtc::SignalingState GstPeerConnection::signalingState() const { return core_->signaling; }

void GstPeerConnection::addIceCandidate(const webrtc::IceCandidate& candidate, webrtc::DoneCompletion done) {
  core_->addIceCandidate(candidate, std::move(done));
}

std::shared_ptr<webrtc::DataChannel> GstPeerConnection::createDataChannel(const std::string& label,
                                                                          const webrtc::DataChannelInit& init) {
  return core_->createDataChannel(label, init);
}

std::shared_ptr<webrtc::RtpTransceiver> GstPeerConnection::addSendOnlyTransceiver(
    std::shared_ptr<webrtc::VideoTrack> track) {
  return core_->addSendOnlyTransceiver(std::move(track));
}

std::vector<std::shared_ptr<webrtc::RtpSender>> GstPeerConnection::senders() const { return core_->senderList(); }

void GstPeerConnection::close() { core_->close(); }

}  // namespace vq::gst
