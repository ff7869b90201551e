#include "fakes/fake_webrtc.h"

#include <utility>

namespace vq::testing {

using webrtc::DataChannelState;
using webrtc::SdpType;
using webrtc::SignalingState;

// ---------------------------------------------------------------- data channel

FakeDataChannel::FakeDataChannel(std::string label, webrtc::DataChannelInit init, FakePeerConnection* owner)
    : label_(std::move(label)), init_(init), owner_(owner) {}

DataChannelState FakeDataChannel::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void FakeDataChannel::send(const webrtc::DataBuffer& buffer) {
  std::lock_guard lock(mutex_);
  if (state_ != DataChannelState::Open || buffer.data.size() > kMaxMessageBytes) {
    ++dropped_;
    return;
  }
  sent_.push_back(buffer);
}

void FakeDataChannel::close() {
  ++closeCalls_;
  if (state() == DataChannelState::Closed) return;
  setState(DataChannelState::Closed);
}

std::vector<webrtc::DataBuffer> FakeDataChannel::sent() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

std::vector<std::string> FakeDataChannel::sentTexts() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& b : sent_)
    if (!b.binary) out.push_back(b.data);
  return out;
}

void FakeDataChannel::clearSent() {
  std::lock_guard lock(mutex_);
  sent_.clear();
  dropped_ = 0;
}

int FakeDataChannel::droppedSends() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

void FakeDataChannel::setStateSilently(DataChannelState state) {
  std::lock_guard lock(mutex_);
  state_ = state;
}

void FakeDataChannel::setState(DataChannelState state) {
  setStateSilently(state);
  if (owner_) owner_->postChannelState(shared_from_this());
}

void FakeDataChannel::injectMessage(const std::string& data, bool binary) {
  if (owner_) owner_->postChannelMessage(shared_from_this(), webrtc::DataBuffer{data, binary});
}

// ---------------------------------------------------------------- video

void FakeVideoSource::pushFrame(const webrtc::VideoFrame& frame) {
  std::lock_guard lock(mutex_);
  ++count_;
  timestamps_.push_back(frame.timestampNs);
  recent_.push_back(frame);
  if (recent_.size() > kKeptFrames) recent_.pop_front();
}

void FakeVideoSource::adaptOutputFormat(int width, int height, int fps) {
  std::lock_guard lock(mutex_);
  formats_.push_back(Format{width, height, fps});
}

std::vector<FakeVideoSource::Format> FakeVideoSource::adaptedFormats() const {
  std::lock_guard lock(mutex_);
  return formats_;
}

std::size_t FakeVideoSource::frameCount() const {
  std::lock_guard lock(mutex_);
  return count_;
}

std::vector<webrtc::VideoFrame> FakeVideoSource::recentFrames() const {
  std::lock_guard lock(mutex_);
  return {recent_.begin(), recent_.end()};
}

std::optional<webrtc::VideoFrame> FakeVideoSource::lastFrame() const {
  std::lock_guard lock(mutex_);
  if (recent_.empty()) return std::nullopt;
  return recent_.back();
}

std::vector<int64_t> FakeVideoSource::timestamps() const {
  std::lock_guard lock(mutex_);
  return timestamps_;
}

void FakeVideoTrack::setContentHint(const std::string& hint) {
  if (!supportsHint) return;
  hint_ = hint;
  hintsSet.push_back(hint);
}

// ---------------------------------------------------------------- sender

FakeRtpSender::FakeRtpSender(std::shared_ptr<webrtc::VideoTrack> track) : track_(std::move(track)) {
  current.encodings.emplace_back();
}

webrtc::RtpParameters FakeRtpSender::parameters() const {
  webrtc::RtpParameters p = current;
  if (!acceptsDegradationPreference) {
    p.supportsDegradationPreference = false;
    p.degradationPreference.reset();
  }
  return p;
}

bool FakeRtpSender::setParameters(const webrtc::RtpParameters& parameters) {
  setCalls.push_back(parameters);
  if (!setParametersResult) return false;
  current = parameters;
  if (!acceptsDegradationPreference) {
    current.degradationPreference.reset();
    current.supportsDegradationPreference = false;
  }
  return true;
}

void FakeRtpSender::replaceTrack(std::shared_ptr<webrtc::VideoTrack> track) {
  replacedTracks.push_back(track);
  track_ = std::move(track);
}

// ---------------------------------------------------------------- peer connection

FakePeerConnection::FakePeerConnection(Executor& executor, webrtc::PeerConnectionConfig config,
                                       std::weak_ptr<webrtc::PeerConnectionDelegate> delegate, FakePeerBehaviour b)
    : behaviour(std::move(b)), executor_(executor), config_(std::move(config)), delegate_(std::move(delegate)) {}

FakePeerConnection::~FakePeerConnection() {
  for (auto& c : channels_) c->detach();
}

template <typename F>
void FakePeerConnection::toDelegate(F f) {
  executor_.post([weak = delegate_, f = std::move(f)]() {
    if (auto d = weak.lock()) f(*d);
  });
}

void FakePeerConnection::createOffer(webrtc::OfferCompletion done) {
  ++offersRequested_;
  pendingOffers_.push_back(std::move(done));
  if (behaviour.autoOfferSdp) completeOffer(*behaviour.autoOfferSdp);
}

bool FakePeerConnection::completeOffer(const std::string& sdp) {
  if (pendingOffers_.empty()) return false;
  auto done = std::move(pendingOffers_.front());
  pendingOffers_.pop_front();
  executor_.post([done = std::move(done), sdp]() { done(sdp, ""); });
  return true;
}

bool FakePeerConnection::failOffer(const std::string& error) {
  if (pendingOffers_.empty()) return false;
  auto done = std::move(pendingOffers_.front());
  pendingOffers_.pop_front();
  executor_.post([done = std::move(done), error]() { done(std::nullopt, error); });
  return true;
}

void FakePeerConnection::setLocalDescription(SdpType type, const std::string& sdp, webrtc::DoneCompletion done) {
  local_.push_back(Description{type, sdp});
  pendingLocal_.push_back(PendingDone{std::move(done), type});
  if (behaviour.autoComplete) completeSetLocal();
}

void FakePeerConnection::setRemoteDescription(SdpType type, const std::string& sdp, webrtc::DoneCompletion done) {
  remote_.push_back(Description{type, sdp});
  pendingRemote_.push_back(PendingDone{std::move(done), type});
  if (behaviour.autoComplete) {
    // The real stack refuses an answer unless an offer of ours is outstanding.
    if (type == SdpType::Answer && signaling_ != SignalingState::HaveLocalOffer)
      completeSetRemote("Called in wrong state: " + std::string(webrtc::signalingStateName(signaling_)));
    else
      completeSetRemote();
  }
}

void FakePeerConnection::finishLocal(PendingDone pending, std::optional<std::string> error) {
  if (!error && !closed()) {
    auto next = pending.type == SdpType::Offer ? SignalingState::HaveLocalOffer : SignalingState::Stable;
    if (next != signaling_) setSignalingState(next);
  }
  executor_.post([done = std::move(pending.done), error]() { done(error); });
}

void FakePeerConnection::finishRemote(PendingDone pending, std::optional<std::string> error) {
  if (!error && !closed()) {
    hasRemote_ = true;
    auto next = pending.type == SdpType::Offer ? SignalingState::HaveRemoteOffer : SignalingState::Stable;
    if (next != signaling_) setSignalingState(next);
  }
  executor_.post([done = std::move(pending.done), error]() { done(error); });
}

bool FakePeerConnection::completeSetLocal(std::optional<std::string> error) {
  if (pendingLocal_.empty()) return false;
  auto p = std::move(pendingLocal_.front());
  pendingLocal_.pop_front();
  finishLocal(std::move(p), std::move(error));
  return true;
}

bool FakePeerConnection::completeSetRemote(std::optional<std::string> error) {
  if (pendingRemote_.empty()) return false;
  auto p = std::move(pendingRemote_.front());
  pendingRemote_.pop_front();
  finishRemote(std::move(p), std::move(error));
  return true;
}

void FakePeerConnection::addIceCandidate(const webrtc::IceCandidate& candidate, webrtc::DoneCompletion done) {
  candidates_.push_back(candidate);
  pendingCandidates_.push_back(std::move(done));
  if (behaviour.autoComplete) completeAddCandidate();
}

bool FakePeerConnection::completeAddCandidate(std::optional<std::string> error) {
  if (pendingCandidates_.empty()) return false;
  auto done = std::move(pendingCandidates_.front());
  pendingCandidates_.pop_front();
  executor_.post([done = std::move(done), error]() {
    if (done) done(error);
  });
  return true;
}

std::shared_ptr<webrtc::DataChannel> FakePeerConnection::createDataChannel(const std::string& label,
                                                                           const webrtc::DataChannelInit& init) {
  if (behaviour.failDataChannels || closed()) return nullptr;
  auto ch = std::make_shared<FakeDataChannel>(label, init, this);
  channels_.push_back(ch);
  return ch;
}

std::shared_ptr<FakeDataChannel> FakePeerConnection::channel(const std::string& label) const {
  for (auto it = channels_.rbegin(); it != channels_.rend(); ++it)
    if ((*it)->label() == label) return *it;
  return nullptr;
}

std::shared_ptr<webrtc::RtpTransceiver> FakePeerConnection::addSendOnlyTransceiver(
    std::shared_ptr<webrtc::VideoTrack> track) {
  if (behaviour.failTransceivers || closed()) return nullptr;
  auto t = std::make_shared<FakeRtpTransceiver>(std::make_shared<FakeRtpSender>(std::move(track)));
  transceivers_.push_back(t);
  return t;
}

std::vector<std::shared_ptr<webrtc::RtpSender>> FakePeerConnection::senders() const {
  std::vector<std::shared_ptr<webrtc::RtpSender>> out;
  for (const auto& t : transceivers_) out.push_back(t->sender());
  return out;
}

std::shared_ptr<FakeRtpSender> FakePeerConnection::videoSender() const {
  return transceivers_.empty() ? nullptr : transceivers_.front()->fakeSender();
}

void FakePeerConnection::restartIce() { ++restartIceCalls_; }

void FakePeerConnection::close() {
  ++closeCalls_;
  if (closeCalls_ > 1) return;
  for (auto& c : channels_)
    if (c->state() != DataChannelState::Closed) c->setState(DataChannelState::Closed);
  setSignalingState(SignalingState::Closed);
}

void FakePeerConnection::setSignalingState(SignalingState state, bool notify) {
  signaling_ = state;
  if (notify) toDelegate([state](webrtc::PeerConnectionDelegate& d) { d.onSignalingStateChange(state); });
}

void FakePeerConnection::reportIceState(webrtc::IceConnectionState state) {
  if (closed()) return;
  toDelegate([state](webrtc::PeerConnectionDelegate& d) { d.onIceConnectionStateChange(state); });
}

void FakePeerConnection::emitCandidate(const webrtc::IceCandidate& candidate) {
  if (closed()) return;
  toDelegate([candidate](webrtc::PeerConnectionDelegate& d) { d.onIceCandidate(candidate); });
}

void FakePeerConnection::postChannelState(const std::shared_ptr<FakeDataChannel>& channel) {
  toDelegate([channel](webrtc::PeerConnectionDelegate& d) {
    std::shared_ptr<webrtc::DataChannel> base = channel;
    d.onDataChannelStateChange(base);
  });
}

void FakePeerConnection::postChannelMessage(const std::shared_ptr<FakeDataChannel>& channel,
                                            webrtc::DataBuffer buffer) {
  toDelegate([channel, buffer = std::move(buffer)](webrtc::PeerConnectionDelegate& d) {
    std::shared_ptr<webrtc::DataChannel> base = channel;
    d.onDataChannelMessage(base, buffer);
  });
}

// ---------------------------------------------------------------- factory

std::shared_ptr<webrtc::PeerConnection> FakePeerConnectionFactory::createPeerConnection(
    const webrtc::PeerConnectionConfig& config, std::weak_ptr<webrtc::PeerConnectionDelegate> delegate) {
  if (failPeerConnections) return nullptr;
  auto pc = std::make_shared<FakePeerConnection>(executor_, config, std::move(delegate), behaviour);
  pcs_.push_back(pc);
  return pc;
}

std::shared_ptr<webrtc::VideoSource> FakePeerConnectionFactory::createVideoSource() {
  auto s = std::make_shared<FakeVideoSource>();
  sources_.push_back(s);
  return s;
}

std::shared_ptr<webrtc::VideoTrack> FakePeerConnectionFactory::createVideoTrack(
    std::shared_ptr<webrtc::VideoSource> source, const std::string& id) {
  auto t = std::make_shared<FakeVideoTrack>(std::move(source), id);
  tracks_.push_back(t);
  return t;
}

std::string sampleOfferSdp() {
  return "v=0\r\n"
         "o=- 4611731400430051336 2 IN IP4 127.0.0.1\r\n"
         "s=-\r\n"
         "t=0 0\r\n"
         "a=group:BUNDLE 0 1\r\n"
         "m=video 9 UDP/TLS/RTP/SAVPF 96 97 102 103\r\n"
         "c=IN IP4 0.0.0.0\r\n"
         "a=mid:0\r\n"
         "a=sendonly\r\n"
         "a=rtpmap:96 VP8/90000\r\n"
         "a=rtpmap:97 rtx/90000\r\n"
         "a=fmtp:97 apt=96\r\n"
         "a=rtpmap:102 H264/90000\r\n"
         "a=fmtp:102 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42001f\r\n"
         "a=rtpmap:103 rtx/90000\r\n"
         "a=fmtp:103 apt=102\r\n"
         "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n"
         "c=IN IP4 0.0.0.0\r\n"
         "a=mid:1\r\n"
         "a=sctp-port:5000\r\n";
}

}  // namespace vq::testing
