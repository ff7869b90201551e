#pragma once

// One peer connection: a GstPipeline holding one webrtcbin (max-bundle) and
// the video branches that feed it. webrtcbin's signals are copied and posted
// to the strand; its actions run in call order on the "webrtc-ops" queue;
// completions come from promise callbacks, posted too. Nothing here waits on
// a webrtcbin promise.
//
// A dead transport (an SCTP or DTLS error on the bus, a failed DTLS
// transport, any webrtcbin error) is reported as ICE state failed, once. An
// answer from another remote peer than the one the session was established
// with (new ICE user fragment or DTLS fingerprint: a reloaded or replaced
// viewer) is not applied: webrtcbin cannot start a new DTLS session on an
// established connection, so the completion carries an error and ICE state
// failed is reported, which makes the core rebuild the connection at once.
//
// setRemoteDescription and addIceCandidate read state that lives on the
// delivery executor (the strand) and must be called there; the rest may be
// called from any thread.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gst/sdp_inspect.h"
#include "platform/webrtc.h"

typedef struct _GstElement GstElement;

namespace vq::gst {

struct Runtime;
class GstDataChannel;
class GstRtpSender;

class PeerConnectionCore;

class GstPeerConnection final : public webrtc::PeerConnection {
 public:
  // Null when the pipeline cannot be made.
  static std::shared_ptr<GstPeerConnection> create(std::shared_ptr<Runtime> runtime,
                                                   const webrtc::PeerConnectionConfig& config,
                                                   std::weak_ptr<webrtc::PeerConnectionDelegate> delegate);
  explicit GstPeerConnection(std::shared_ptr<PeerConnectionCore> core) : core_(std::move(core)) {}
  // Closes the connection if the core did not.
  ~GstPeerConnection() override;

  void createOffer(webrtc::OfferCompletion done) override;
  void setLocalDescription(webrtc::SdpType type, const std::string& sdp, webrtc::DoneCompletion done) override;
  void setRemoteDescription(webrtc::SdpType type, const std::string& sdp, webrtc::DoneCompletion done) override;
  bool hasRemoteDescription() const override;
  webrtc::SignalingState signalingState() const override;
  void addIceCandidate(const webrtc::IceCandidate& candidate, webrtc::DoneCompletion done) override;
  std::shared_ptr<webrtc::DataChannel> createDataChannel(const std::string& label,
                                                         const webrtc::DataChannelInit& init) override;
  std::shared_ptr<webrtc::RtpTransceiver> addSendOnlyTransceiver(std::shared_ptr<webrtc::VideoTrack> track) override;
  std::vector<std::shared_ptr<webrtc::RtpSender>> senders() const override;
  // webrtcbin 1.22 cannot restart ICE (new credentials in a re-offer start a
  // restart in the browser that never completes); the core rebuilds instead.
  bool supportsIceRestart() const override { return false; }
  void restartIce() override {}
  void close() override;

 private:
  std::shared_ptr<PeerConnectionCore> core_;
};

}  // namespace vq::gst
