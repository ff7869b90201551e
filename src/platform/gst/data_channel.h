#pragma once

// A data channel of webrtcbin. Its state changes and messages are copied on
// webrtcbin's thread and delivered on the strand to the peer connection's
// delegate. The state the core reads is the one last delivered, so that each
// event and state() agree. Sends are dropped while the channel is not open and
// when a message exceeds the 64 KiB - 1 that a browser takes without an
// explicit a=max-message-size.
//
// When the connection closes, state() says closed at once (as the session
// expects right after closing a connection), and the closed event follows on
// the strand like every other; a closing state is then no longer reported.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/webrtc.h"

typedef struct _GstWebRTCDataChannel GstWebRTCDataChannel;

namespace vq::gst {

struct Runtime;

class GstDataChannel final : public webrtc::DataChannel, public std::enable_shared_from_this<GstDataChannel> {
 public:
  // Adopts the reference `channel` holds.
  static std::shared_ptr<GstDataChannel> create(std::shared_ptr<Runtime> runtime, GstWebRTCDataChannel* channel,
                                                std::weak_ptr<webrtc::PeerConnectionDelegate> delegate);
  ~GstDataChannel() override;

  std::string label() const override { return label_; }
  webrtc::DataChannelState state() const override { return state_.load(); }
  void send(const webrtc::DataBuffer& buffer) override;
  void close() override;

  // On the strand: records `state` and delivers it unless it is the one last
  // delivered. Closed is final.
  void deliverState(webrtc::DataChannelState state);
  // The connection is closing: state() says closed from now on.
  void markClosed();
  // The connection is gone: no further calls into webrtcbin; close() only
  // reports closed.
  void detach();

  // Constructed through create().
  GstDataChannel(std::shared_ptr<Runtime> runtime, GstWebRTCDataChannel* channel,
                 std::weak_ptr<webrtc::PeerConnectionDelegate> delegate);

 private:
  friend struct DataChannelSignals;
  void connectSignals();
  void deliverMessage(webrtc::DataBuffer buffer);

  const std::shared_ptr<Runtime> runtime_;
  GstWebRTCDataChannel* const channel_;
  const std::weak_ptr<webrtc::PeerConnectionDelegate> delegate_;
  std::string label_;
  std::atomic<webrtc::DataChannelState> state_{webrtc::DataChannelState::Connecting};
  webrtc::DataChannelState delivered_ = webrtc::DataChannelState::Connecting;  // strand only
  std::atomic<bool> detached_{false};
  std::atomic<bool> sendErrorLogged_{false};
  std::vector<unsigned long> handlers_;
};

}  // namespace vq::gst
