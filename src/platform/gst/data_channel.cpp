#define GST_USE_UNSTABLE_API
#include "platform/gst/data_channel.h"

#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#include <utility>

#include "base/log.h"
#include "platform/gst/runtime.h"
#include "platform/gst/state_maps.h"

namespace vq::gst {
namespace {

using Weak = std::weak_ptr<GstDataChannel>;

void freeWeak(gpointer data, GClosure*) { delete static_cast<Weak*>(data); }

int readyState(GstWebRTCDataChannel* channel) {
  GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
  g_object_get(channel, "ready-state", &state, nullptr);
  return static_cast<int>(state);
}

}  // namespace

std::shared_ptr<GstDataChannel> GstDataChannel::create(std::shared_ptr<Runtime> runtime, GstWebRTCDataChannel* channel,
                                                       std::weak_ptr<webrtc::PeerConnectionDelegate> delegate) {
  auto dc = std::make_shared<GstDataChannel>(std::move(runtime), channel, std::move(delegate));
  dc->connectSignals();
  return dc;
}

GstDataChannel::GstDataChannel(std::shared_ptr<Runtime> runtime, GstWebRTCDataChannel* channel,
                               std::weak_ptr<webrtc::PeerConnectionDelegate> delegate)
    : runtime_(std::move(runtime)), channel_(channel), delegate_(std::move(delegate)) {
  gchar* label = nullptr;
  g_object_get(channel_, "label", &label, nullptr);
  label_ = label ? label : "";
  g_free(label);
  state_ = dataChannelStateFromGst(readyState(channel_));
  delivered_ = state_;
}

GstDataChannel::~GstDataChannel() {
  for (unsigned long id : handlers_) g_signal_handler_disconnect(channel_, id);
  g_object_unref(channel_);
}

// The handlers run on webrtcbin's thread (and "closing" on whichever thread
// called close): they copy what they got and post it to the strand.
struct DataChannelSignals {
  static std::shared_ptr<GstDataChannel> lock(gpointer data) { return static_cast<Weak*>(data)->lock(); }

  static void readyState(GstWebRTCDataChannel* channel, GParamSpec*, gpointer data) {
    auto self = lock(data);
    if (!self) return;
    auto state = dataChannelStateFromGst(vq::gst::readyState(channel));
    self->runtime_->deliver([self, state] { self->deliverState(state); });
  }

  static void messageString(GstWebRTCDataChannel*, gchar* text, gpointer data) {
    auto self = lock(data);
    if (!self) return;
    webrtc::DataBuffer buffer{text ? std::string(text) : std::string(), false};
    self->runtime_->deliver([self, buffer = std::move(buffer)] { self->deliverMessage(buffer); });
  }

  static void messageData(GstWebRTCDataChannel*, GBytes* bytes, gpointer data) {
    auto self = lock(data);
    if (!self) return;
    webrtc::DataBuffer buffer{std::string(), true};
    if (bytes) {
      gsize size = 0;
      const auto* p = static_cast<const char*>(g_bytes_get_data(bytes, &size));
      if (p) buffer.data.assign(p, size);
    }
    self->runtime_->deliver([self, buffer = std::move(buffer)] { self->deliverMessage(buffer); });
  }

  static void error(GstWebRTCDataChannel*, GError* error, gpointer data) {
    auto self = lock(data);
    if (!self) return;
    logLine("[webrtc] data channel " + self->label_ +
            " error: " + (error && error->message ? error->message : "unknown"));
  }
};

void GstDataChannel::connectSignals() {
  auto connect = [&](const char* signal, GCallback callback) {
    handlers_.push_back(
        g_signal_connect_data(channel_, signal, callback, new Weak(weak_from_this()), freeWeak, GConnectFlags(0)));
  };
  connect("notify::ready-state", G_CALLBACK(DataChannelSignals::readyState));
  connect("on-message-string", G_CALLBACK(DataChannelSignals::messageString));
  connect("on-message-data", G_CALLBACK(DataChannelSignals::messageData));
  connect("on-error", G_CALLBACK(DataChannelSignals::error));
}

void GstDataChannel::deliverState(webrtc::DataChannelState state) {
  using S = webrtc::DataChannelState;
  if (delivered_ == S::Closed || delivered_ == state) return;
  // Once the connection closed, state() says closed; what is delivered then
  // is the closed event alone, so that each event and state() agree.
  if (state_.load() == S::Closed && state != S::Closed) return;
  delivered_ = state;
  state_ = state;
  if (auto delegate = delegate_.lock()) delegate->onDataChannelStateChange(shared_from_this());
}

void GstDataChannel::markClosed() { state_ = webrtc::DataChannelState::Closed; }

void GstDataChannel::deliverMessage(webrtc::DataBuffer buffer) {
  if (delivered_ == webrtc::DataChannelState::Closed || state_.load() == webrtc::DataChannelState::Closed) return;
  if (auto delegate = delegate_.lock()) delegate->onDataChannelMessage(shared_from_this(), buffer);
}

void GstDataChannel::send(const webrtc::DataBuffer& buffer) {
  if (buffer.data.size() > kMaxMessageBytes) {
    logLine("[webrtc] data channel " + label_ + ": message of " + std::to_string(buffer.data.size()) +
            " bytes dropped (limit " + std::to_string(kMaxMessageBytes) + ")");
    return;
  }
  // webrtcbin treats a send on a channel that is not open as a programming
  // error; here it is a dropped message.
  if (detached_ || state_.load() == webrtc::DataChannelState::Closed ||
      readyState(channel_) != GST_WEBRTC_DATA_CHANNEL_STATE_OPEN) {
    return;
  }
  GError* error = nullptr;
  gboolean ok;
  if (buffer.binary) {
    GBytes* bytes = g_bytes_new(buffer.data.data(), buffer.data.size());
    ok = gst_webrtc_data_channel_send_data_full(channel_, bytes, &error);
    g_bytes_unref(bytes);
  } else {
    ok = gst_webrtc_data_channel_send_string_full(channel_, buffer.data.c_str(), &error);
  }
  if (!ok && !sendErrorLogged_.exchange(true)) {
    logLine("[webrtc] data channel " + label_ + ": send failed: " + (error ? error->message : "unknown"));
  }
  if (error) g_error_free(error);
}

void GstDataChannel::close() {
  if (detached_) {
    auto self = shared_from_this();
    runtime_->deliver([self] { self->deliverState(webrtc::DataChannelState::Closed); });
    return;
  }
  gst_webrtc_data_channel_close(channel_);
}

void GstDataChannel::detach() { detached_ = true; }

}  // namespace vq::gst
