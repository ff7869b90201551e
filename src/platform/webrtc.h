#pragma once

// The WebRTC stack, as the session needs it: a factory, peer connections with
// offers, descriptions, candidates and data channels, video sources fed with
// frames, tracks, one send-only transceiver and RTP sender parameters.
//
// Threading: every Delegate event and every completion is delivered on the
// executor given to the factory (the session strand), never synchronously from
// inside a call the core made. Calls into these objects may be made from any
// thread, but the core makes them from the strand, except VideoSource::pushFrame,
// which capture and idle-frame queues call.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vq::webrtc {

// Signalling states, numbered as W3C RTCSignalingState enumerates them.
enum class SignalingState { Stable = 0, HaveLocalOffer, HaveRemoteOffer, HaveLocalPranswer, HaveRemotePranswer, Closed };
// "stable", "have-local-offer", ...
std::string_view signalingStateName(SignalingState state);

// ICE connection states: 0 new, 1 checking, 2 connected, 3 completed, 4 failed,
// 5 disconnected, 6 closed. Kept as a plain integer because other values may be
// reported and must be shown as "unknown".
using IceConnectionState = int;
inline constexpr int kIceNew = 0, kIceChecking = 1, kIceConnected = 2, kIceCompleted = 3,
                     kIceFailed = 4, kIceDisconnected = 5, kIceClosed = 6;

// Data-channel ready states: 0 connecting, 1 open, 2 closing, 3 closed.
enum class DataChannelState { Connecting = 0, Open = 1, Closing = 2, Closed = 3 };

struct IceCandidate {
  std::string candidate;              // the "candidate:..." line
  std::optional<std::string> sdpMid;  // absent when the stack gives none
  int32_t sdpMLineIndex = 0;
};

struct IceServer {
  std::vector<std::string> urls;  // "stun:host:port", "turn:host:port?transport=udp", ...
  std::optional<std::string> username;
  std::optional<std::string> credential;
};

struct PeerConnectionConfig {
  std::vector<IceServer> iceServers;  // unified-plan semantics always
};

struct DataChannelInit {
  bool ordered = true;
  std::optional<int> maxPacketLifeTimeMs;
  std::optional<int> maxRetransmits;
};

// A received or sent data-channel message.
struct DataBuffer {
  std::string data;  // bytes (UTF-8 text when !binary)
  bool binary = false;
};

class DataChannel {
public:
  DataChannel() = default;
  DataChannel(const DataChannel&) = delete;
  DataChannel& operator=(const DataChannel&) = delete;
  virtual ~DataChannel() = default;

  virtual std::string label() const = 0;
  virtual DataChannelState state() const = 0;
  // Sends one message. Dropped (not an error) while the channel is not open, and
  // when it exceeds kMaxMessageBytes.
  virtual void send(const DataBuffer& buffer) = 0;
  virtual void close() = 0;

  static constexpr std::size_t kMaxMessageBytes = 64 * 1024 - 1;
};

// One video frame, 32 bits per pixel in memory order B, G, R, A (or X). The
// buffer is shared, not copied, on its way through the stack.
class FrameBuffer {
public:
  virtual ~FrameBuffer() = default;
  virtual int width() const = 0;
  virtual int height() const = 0;
  virtual int stride() const = 0;  // bytes per row
  virtual const uint8_t* data() const = 0;
};

// A FrameBuffer that owns its pixels.
class BgraBuffer final : public FrameBuffer {
public:
  BgraBuffer(int width, int height);
  int width() const override { return width_; }
  int height() const override { return height_; }
  int stride() const override { return stride_; }
  const uint8_t* data() const override { return pixels_.get(); }
  uint8_t* mutableData() { return pixels_.get(); }

private:
  int width_, height_, stride_;
  std::unique_ptr<uint8_t[]> pixels_;
};

struct VideoFrame {
  std::shared_ptr<const FrameBuffer> buffer;
  int rotation = 0;         // degrees
  int64_t timestampNs = 0;  // the capturer's clock
};

// A source of frames, fed by a capturer. Any thread.
class VideoSource {
public:
  VideoSource() = default;
  VideoSource(const VideoSource&) = delete;
  VideoSource& operator=(const VideoSource&) = delete;
  virtual ~VideoSource() = default;

  // Hands one frame on to every sender whose track is on this source.
  virtual void pushFrame(const VideoFrame& frame) = 0;
  // What leaves the source is scaled down to fit width x height (keeping the
  // aspect ratio) and dropped down to fps frames per second.
  virtual void adaptOutputFormat(int width, int height, int fps) = 0;
};

class VideoTrack {
public:
  VideoTrack() = default;
  VideoTrack(const VideoTrack&) = delete;
  VideoTrack& operator=(const VideoTrack&) = delete;
  virtual ~VideoTrack() = default;

  virtual std::string id() const = 0;
  virtual bool isVideo() const { return true; }
  virtual std::shared_ptr<VideoSource> source() const = 0;
  // "motion", "detail", "text" or "" (none). Tracks that cannot take a hint
  // return false from supportsContentHint and ignore setContentHint.
  virtual bool supportsContentHint() const { return true; }
  virtual void setContentHint(const std::string& hint) = 0;
  virtual std::string contentHint() const = 0;
};

enum class DegradationPreference { Disabled = 0, MaintainFramerate = 1, MaintainResolution = 2, Balanced = 3 };

struct RtpEncoding {
  std::optional<int64_t> maxBitrateBps;
  std::optional<int64_t> maxFramerate;
  std::optional<double> scaleResolutionDownBy;
};

struct RtpParameters {
  std::vector<RtpEncoding> encodings;
  // Absent when the sender does not take a degradation preference.
  std::optional<DegradationPreference> degradationPreference;
  bool supportsDegradationPreference = true;
};

class RtpSender {
public:
  RtpSender() = default;
  RtpSender(const RtpSender&) = delete;
  RtpSender& operator=(const RtpSender&) = delete;
  virtual ~RtpSender() = default;

  virtual RtpParameters parameters() const = 0;
  // Applies the parameters (bitrate, rate limit, scaling, degradation preference)
  // to the live encoder. Returns false when the stack refused them.
  virtual bool setParameters(const RtpParameters& parameters) = 0;
  virtual std::shared_ptr<VideoTrack> track() const = 0;
  // Switches the sender to another track without renegotiation; null stops sending.
  virtual void replaceTrack(std::shared_ptr<VideoTrack> track) = 0;
};

class RtpTransceiver {
public:
  virtual ~RtpTransceiver() = default;
  virtual std::shared_ptr<RtpSender> sender() const = 0;
};

enum class SdpType { Offer, Answer };

// Completions. An empty error means success.
using OfferCompletion = std::function<void(std::optional<std::string> sdp, std::string error)>;
using DoneCompletion = std::function<void(std::optional<std::string> error)>;

class PeerConnection {
public:
  PeerConnection() = default;
  PeerConnection(const PeerConnection&) = delete;
  PeerConnection& operator=(const PeerConnection&) = delete;
  virtual ~PeerConnection() = default;

  // Creates an offer that sends video and receives neither audio nor video
  // (OfferToReceiveVideo, OfferToReceiveAudio false). The SDP lists every video
  // codec the stack can encode. Completion: sdp set, or an error text.
  virtual void createOffer(OfferCompletion done) = 0;
  virtual void setLocalDescription(SdpType type, const std::string& sdp, DoneCompletion done) = 0;
  virtual void setRemoteDescription(SdpType type, const std::string& sdp, DoneCompletion done) = 0;
  virtual bool hasRemoteDescription() const = 0;
  virtual SignalingState signalingState() const = 0;
  virtual void addIceCandidate(const IceCandidate& candidate, DoneCompletion done) = 0;

  // Null when the stack could not create it. Events of the channel arrive on the
  // peer connection's delegate.
  virtual std::shared_ptr<DataChannel> createDataChannel(const std::string& label,
                                                         const DataChannelInit& init) = 0;
  // Adds a send-only video transceiver carrying `track`. Null on failure.
  virtual std::shared_ptr<RtpTransceiver> addSendOnlyTransceiver(std::shared_ptr<VideoTrack> track) = 0;
  virtual std::vector<std::shared_ptr<RtpSender>> senders() const = 0;

  // ICE restart is a capability: when absent, restartIce does nothing.
  virtual bool supportsIceRestart() const = 0;
  virtual void restartIce() = 0;

  // Closes the connection and its channels. After close, the delegate still gets
  // the channels' state changes (down to closed), but no further ICE state or
  // candidate events of this connection.
  virtual void close() = 0;
};

// Events of one peer connection and its data channels, on the strand.
class PeerConnectionDelegate {
public:
  virtual ~PeerConnectionDelegate() = default;
  virtual void onSignalingStateChange(SignalingState state) = 0;
  virtual void onIceConnectionStateChange(IceConnectionState state) = 0;
  virtual void onIceCandidate(const IceCandidate& candidate) = 0;
  // Also reported, as failed, when the transport died (DTLS failure, SCTP
  // association error, the remote peer closed), so that recovery runs.
  virtual void onDataChannelStateChange(const std::shared_ptr<DataChannel>& channel) = 0;
  virtual void onDataChannelMessage(const std::shared_ptr<DataChannel>& channel,
                                    const DataBuffer& buffer) = 0;
};

class PeerConnectionFactory {
public:
  PeerConnectionFactory() = default;
  PeerConnectionFactory(const PeerConnectionFactory&) = delete;
  PeerConnectionFactory& operator=(const PeerConnectionFactory&) = delete;
  virtual ~PeerConnectionFactory() = default;

  // The delegate is held weakly: events for a delegate that is gone are dropped.
  // Null on failure.
  virtual std::shared_ptr<PeerConnection> createPeerConnection(
      const PeerConnectionConfig& config, std::weak_ptr<PeerConnectionDelegate> delegate) = 0;
  virtual std::shared_ptr<VideoSource> createVideoSource() = 0;
  virtual std::shared_ptr<VideoTrack> createVideoTrack(std::shared_ptr<VideoSource> source,
                                                       const std::string& id) = 0;
};

}  // namespace vq::webrtc
