#pragma once

// A scriptable, recording WebRTC stack. Every call the core makes is recorded;
// the test completes what the real stack would complete (offers, descriptions,
// candidates) and reports what it would report (signalling and ICE states,
// channel states, messages). Completions and events are posted to the executor
// given to the factory, never run inside the call, as the real adapter does.
//
// Objects are used on the test's thread (the strand), except the video source
// (pushFrame from capture queues) and data channels' send log, which lock.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/executor.h"
#include "platform/webrtc.h"

namespace vq::testing {

class FakePeerConnection;

class FakeDataChannel final : public webrtc::DataChannel, public std::enable_shared_from_this<FakeDataChannel> {
public:
  FakeDataChannel(std::string label, webrtc::DataChannelInit init, FakePeerConnection* owner);

  std::string label() const override { return label_; }
  webrtc::DataChannelState state() const override;
  // Recorded when the channel is open and the message fits; otherwise counted as dropped.
  void send(const webrtc::DataBuffer& buffer) override;
  // Records the call and moves the channel to closed, reported to the delegate.
  void close() override;

  const webrtc::DataChannelInit& init() const { return init_; }
  std::vector<webrtc::DataBuffer> sent() const;
  // The text messages sent, in order.
  std::vector<std::string> sentTexts() const;
  void clearSent();
  int droppedSends() const;
  int closeCalls() const { return closeCalls_; }

  // Changes the state and reports it to the delegate (asynchronously).
  void setState(webrtc::DataChannelState state);
  // Changes the state without reporting it.
  void setStateSilently(webrtc::DataChannelState state);
  void open() { setState(webrtc::DataChannelState::Open); }
  // Delivers a message from the remote peer to the delegate (asynchronously).
  void injectMessage(const std::string& data, bool binary = false);

  // Called by the owning connection when it is destroyed.
  void detach() { owner_ = nullptr; }

private:
  std::string label_;
  webrtc::DataChannelInit init_;
  FakePeerConnection* owner_;
  mutable std::mutex mutex_;
  webrtc::DataChannelState state_ = webrtc::DataChannelState::Connecting;
  std::vector<webrtc::DataBuffer> sent_;
  int dropped_ = 0;
  int closeCalls_ = 0;
};

class FakeVideoSource final : public webrtc::VideoSource {
public:
  struct Format {
    int width, height, fps;
    bool operator==(const Format&) const = default;
  };

  void pushFrame(const webrtc::VideoFrame& frame) override;
  void adaptOutputFormat(int width, int height, int fps) override;

  std::vector<Format> adaptedFormats() const;
  std::size_t frameCount() const;
  // The most recent frames (up to kKeptFrames), oldest first.
  std::vector<webrtc::VideoFrame> recentFrames() const;
  std::optional<webrtc::VideoFrame> lastFrame() const;
  // Timestamps of every frame pushed.
  std::vector<int64_t> timestamps() const;

  static constexpr std::size_t kKeptFrames = 4;

private:
  mutable std::mutex mutex_;
  std::vector<Format> formats_;
  std::deque<webrtc::VideoFrame> recent_;
  std::vector<int64_t> timestamps_;
  std::size_t count_ = 0;
};

class FakeVideoTrack final : public webrtc::VideoTrack {
public:
  FakeVideoTrack(std::shared_ptr<webrtc::VideoSource> source, std::string id)
      : source_(std::move(source)), id_(std::move(id)) {}

  std::string id() const override { return id_; }
  std::shared_ptr<webrtc::VideoSource> source() const override { return source_; }
  bool supportsContentHint() const override { return supportsHint; }
  void setContentHint(const std::string& hint) override;
  std::string contentHint() const override { return hint_; }

  // Every hint set, in order (not recorded when hints are unsupported).
  std::vector<std::string> hintsSet;
  bool supportsHint = true;

private:
  std::shared_ptr<webrtc::VideoSource> source_;
  std::string id_;
  std::string hint_;
};

class FakeRtpSender final : public webrtc::RtpSender {
public:
  explicit FakeRtpSender(std::shared_ptr<webrtc::VideoTrack> track);

  webrtc::RtpParameters parameters() const override;
  bool setParameters(const webrtc::RtpParameters& parameters) override;
  std::shared_ptr<webrtc::VideoTrack> track() const override { return track_; }
  void replaceTrack(std::shared_ptr<webrtc::VideoTrack> track) override;

  // The parameters as last applied (or as set by the test).
  webrtc::RtpParameters current;
  // Every setParameters call, in order, accepted or not.
  std::vector<webrtc::RtpParameters> setCalls;
  // Every replaceTrack call, in order.
  std::vector<std::shared_ptr<webrtc::VideoTrack>> replacedTracks;
  // When false, parameters() report no degradation preference support and
  // setParameters drops any preference given.
  bool acceptsDegradationPreference = true;
  // What setParameters returns; the parameters are applied only when true.
  bool setParametersResult = true;

private:
  std::shared_ptr<webrtc::VideoTrack> track_;
};

class FakeRtpTransceiver final : public webrtc::RtpTransceiver {
public:
  explicit FakeRtpTransceiver(std::shared_ptr<FakeRtpSender> sender) : sender_(std::move(sender)) {}
  std::shared_ptr<webrtc::RtpSender> sender() const override { return sender_; }
  std::shared_ptr<FakeRtpSender> fakeSender() const { return sender_; }

private:
  std::shared_ptr<FakeRtpSender> sender_;
};

// How a new peer connection behaves; tests change these on the factory (for
// connections still to be made) or on a connection.
struct FakePeerBehaviour {
  // When set, createOffer completes with this SDP by itself.
  std::optional<std::string> autoOfferSdp;
  // When true, set-descriptions and addIceCandidate complete by themselves
  // (successfully, with the real stack's state checks for answers).
  bool autoComplete = true;
  bool supportsIceRestart = false;
  bool failDataChannels = false;
  bool failTransceivers = false;
};

class FakePeerConnection final : public webrtc::PeerConnection {
public:
  FakePeerConnection(Executor& executor, webrtc::PeerConnectionConfig config,
                     std::weak_ptr<webrtc::PeerConnectionDelegate> delegate, FakePeerBehaviour behaviour);
  ~FakePeerConnection() override;

  // --- the port ---
  void createOffer(webrtc::OfferCompletion done) override;
  void setLocalDescription(webrtc::SdpType type, const std::string& sdp, webrtc::DoneCompletion done) override;
  void setRemoteDescription(webrtc::SdpType type, const std::string& sdp, webrtc::DoneCompletion done) override;
  bool hasRemoteDescription() const override { return hasRemote_; }
  webrtc::SignalingState signalingState() const override { return signaling_; }
  void addIceCandidate(const webrtc::IceCandidate& candidate, webrtc::DoneCompletion done) override;
  std::shared_ptr<webrtc::DataChannel> createDataChannel(const std::string& label,
                                                         const webrtc::DataChannelInit& init) override;
  std::shared_ptr<webrtc::RtpTransceiver> addSendOnlyTransceiver(std::shared_ptr<webrtc::VideoTrack> track) override;
  std::vector<std::shared_ptr<webrtc::RtpSender>> senders() const override;
  bool supportsIceRestart() const override { return behaviour.supportsIceRestart; }
  void restartIce() override;
  void close() override;

  // --- what was asked ---
  struct Description {
    webrtc::SdpType type;
    std::string sdp;
  };
  const webrtc::PeerConnectionConfig& config() const { return config_; }
  int offersRequested() const { return offersRequested_; }
  const std::vector<Description>& localDescriptions() const { return local_; }
  const std::vector<Description>& remoteDescriptions() const { return remote_; }
  const std::vector<webrtc::IceCandidate>& addedCandidates() const { return candidates_; }
  const std::vector<std::shared_ptr<FakeDataChannel>>& channels() const { return channels_; }
  // The most recently created channel with this label, or null.
  std::shared_ptr<FakeDataChannel> channel(const std::string& label) const;
  const std::vector<std::shared_ptr<FakeRtpTransceiver>>& transceivers() const { return transceivers_; }
  std::shared_ptr<FakeRtpSender> videoSender() const;
  int closeCalls() const { return closeCalls_; }
  int restartIceCalls() const { return restartIceCalls_; }
  bool closed() const { return closeCalls_ > 0; }

  // --- completing what was asked (oldest pending first; false when none) ---
  bool completeOffer(const std::string& sdp);
  bool failOffer(const std::string& error);
  // nullopt: success (which moves the signalling state as the real stack does).
  bool completeSetLocal(std::optional<std::string> error = std::nullopt);
  bool completeSetRemote(std::optional<std::string> error = std::nullopt);
  bool completeAddCandidate(std::optional<std::string> error = std::nullopt);
  std::size_t pendingOffers() const { return pendingOffers_.size(); }
  std::size_t pendingSetLocal() const { return pendingLocal_.size(); }
  std::size_t pendingSetRemote() const { return pendingRemote_.size(); }
  std::size_t pendingAddCandidate() const { return pendingCandidates_.size(); }

  // --- reporting events (posted to the delegate) ---
  // Changes the state at once and reports it.
  void setSignalingState(webrtc::SignalingState state, bool notify = true);
  void setHasRemoteDescription(bool value) { hasRemote_ = value; }
  // Ignored after close, as the real stack reports no ICE events then.
  void reportIceState(webrtc::IceConnectionState state);
  void emitCandidate(const webrtc::IceCandidate& candidate);

  FakePeerBehaviour behaviour;

  // Used by the channels.
  void postChannelState(const std::shared_ptr<FakeDataChannel>& channel);
  void postChannelMessage(const std::shared_ptr<FakeDataChannel>& channel, webrtc::DataBuffer buffer);

private:
  struct PendingDone {
    webrtc::DoneCompletion done;
    webrtc::SdpType type = webrtc::SdpType::Offer;
  };
  void finishLocal(PendingDone pending, std::optional<std::string> error);
  void finishRemote(PendingDone pending, std::optional<std::string> error);
  template <typename F>
  void toDelegate(F f);

  Executor& executor_;
  webrtc::PeerConnectionConfig config_;
  std::weak_ptr<webrtc::PeerConnectionDelegate> delegate_;
  webrtc::SignalingState signaling_ = webrtc::SignalingState::Stable;
  bool hasRemote_ = false;
  int offersRequested_ = 0;
  int closeCalls_ = 0;
  int restartIceCalls_ = 0;
  std::vector<Description> local_, remote_;
  std::vector<webrtc::IceCandidate> candidates_;
  std::deque<webrtc::OfferCompletion> pendingOffers_;
  std::deque<PendingDone> pendingLocal_, pendingRemote_;
  std::deque<webrtc::DoneCompletion> pendingCandidates_;
  std::vector<std::shared_ptr<FakeDataChannel>> channels_;
  std::vector<std::shared_ptr<FakeRtpTransceiver>> transceivers_;
};

class FakePeerConnectionFactory final : public webrtc::PeerConnectionFactory {
public:
  explicit FakePeerConnectionFactory(Executor& executor) : executor_(executor) {}

  std::shared_ptr<webrtc::PeerConnection> createPeerConnection(
      const webrtc::PeerConnectionConfig& config, std::weak_ptr<webrtc::PeerConnectionDelegate> delegate) override;
  std::shared_ptr<webrtc::VideoSource> createVideoSource() override;
  std::shared_ptr<webrtc::VideoTrack> createVideoTrack(std::shared_ptr<webrtc::VideoSource> source,
                                                       const std::string& id) override;

  const std::vector<std::shared_ptr<FakePeerConnection>>& peerConnections() const { return pcs_; }
  // The most recent connection, or null.
  std::shared_ptr<FakePeerConnection> lastPeerConnection() const { return pcs_.empty() ? nullptr : pcs_.back(); }
  const std::vector<std::shared_ptr<FakeVideoSource>>& sources() const { return sources_; }
  const std::vector<std::shared_ptr<FakeVideoTrack>>& tracks() const { return tracks_; }

  // Applied to every connection made from now on.
  FakePeerBehaviour behaviour;
  // When true, createPeerConnection returns null (and records nothing).
  bool failPeerConnections = false;

private:
  Executor& executor_;
  std::vector<std::shared_ptr<FakePeerConnection>> pcs_;
  std::vector<std::shared_ptr<FakeVideoSource>> sources_;
  std::vector<std::shared_ptr<FakeVideoTrack>> tracks_;
};

// A minimal but well-formed offer with one video section (H264, VP8 and rtx).
std::string sampleOfferSdp();

}  // namespace vq::testing
