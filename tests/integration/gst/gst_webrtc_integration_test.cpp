// The GStreamer WebRTC stack offering to a plain webrtcbin answerer in the
// same process, on loopback and without STUN servers: negotiation, ICE,
// both data channels, video decoded on the answering side, codec switches,
// and the ways a session ends.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "answerer.h"
#include "base/log.h"
#include "base/serial_queue.h"
#include "base/timer.h"
#include "platform/gst/gst_webrtc.h"
#include "platform/gst/sdp_inspect.h"

namespace vq::gst {
namespace {

using namespace std::chrono_literals;
using testing::Answerer;
using webrtc::DataChannelState;

#define REQUIRE_GSTREAMER()                                                       \
  do {                                                                            \
    std::string why;                                                              \
    if (auto missing = testing::missingForAnswerer()) why = *missing;             \
    auto elements = GstPeerConnectionFactory::missingElements();                  \
    if (why.empty() && !elements.empty()) why = "missing element " + elements[0]; \
    if (!why.empty()) {                                                           \
      if (std::getenv("VQ_REQUIRE_E2E")) FAIL() << why;                           \
      GTEST_SKIP() << why;                                                        \
    }                                                                             \
  } while (0)

// Records the delegate's events, each checked to arrive on the strand.
class Recorder : public webrtc::PeerConnectionDelegate {
 public:
  explicit Recorder(Executor& strand) : strand_(strand) {}

  std::function<void(const webrtc::IceCandidate&)> onCandidate;

  void onSignalingStateChange(webrtc::SignalingState) override { check(); }
  void onIceConnectionStateChange(webrtc::IceConnectionState state) override {
    check();
    std::lock_guard lock(mutex_);
    iceStates_.push_back(state);
    changed_.notify_all();
  }
  void onIceCandidate(const webrtc::IceCandidate& candidate) override {
    check();
    {
      std::lock_guard lock(mutex_);
      candidates_.push_back(candidate);
    }
    if (onCandidate) onCandidate(candidate);
  }
  void onDataChannelStateChange(const std::shared_ptr<webrtc::DataChannel>& channel) override {
    check();
    std::lock_guard lock(mutex_);
    channelStates_.emplace_back(channel->label(), channel->state());
    changed_.notify_all();
  }
  void onDataChannelMessage(const std::shared_ptr<webrtc::DataChannel>& channel,
                            const webrtc::DataBuffer& buffer) override {
    check();
    std::lock_guard lock(mutex_);
    messages_.emplace_back(channel->label(), buffer);
    changed_.notify_all();
  }

  template <typename Pred>
  bool waitFor(std::chrono::milliseconds timeout, Pred pred) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return pred(*this); });
  }
  // For waitFor predicates (the lock is held).
  std::size_t messageCount() const { return messages_.size(); }
  const std::vector<webrtc::IceCandidate>& candidatesLocked() const { return candidates_; }
  bool sawIce(int state) const { return std::count(iceStates_.begin(), iceStates_.end(), state) > 0; }
  bool sawChannel(const std::string& label, DataChannelState state) const {
    return std::count(channelStates_.begin(), channelStates_.end(), std::make_pair(label, state)) > 0;
  }

  std::vector<int> iceStates() const {
    std::lock_guard lock(mutex_);
    return iceStates_;
  }
  std::vector<webrtc::IceCandidate> candidates() const {
    std::lock_guard lock(mutex_);
    return candidates_;
  }
  std::vector<std::pair<std::string, DataChannelState>> channelStates() const {
    std::lock_guard lock(mutex_);
    return channelStates_;
  }
  std::vector<std::pair<std::string, webrtc::DataBuffer>> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  bool allOnStrand() const { return offStrand_ == 0; }

 private:
  void check() {
    if (!strand_.isCurrent()) offStrand_++;
  }
  Executor& strand_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int> iceStates_;
  std::vector<webrtc::IceCandidate> candidates_;
  std::vector<std::pair<std::string, DataChannelState>> channelStates_;
  std::vector<std::pair<std::string, webrtc::DataBuffer>> messages_;
  std::atomic<int> offStrand_{0};
};

// A frame whose rows are longer than its pixels, as capturers deliver them.
class PaddedFrame : public webrtc::FrameBuffer {
 public:
  PaddedFrame(int width, int height, uint8_t r, uint8_t g, uint8_t b)
      : width_(width), height_(height), pixels_(static_cast<std::size_t>(stride()) * height) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        uint8_t* p = pixels_.data() + y * stride() + x * 4;
        p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
      }
    }
  }
  int width() const override { return width_; }
  int height() const override { return height_; }
  int stride() const override { return width_ * 4 + 256; }
  const uint8_t* data() const override { return pixels_.data(); }

 private:
  int width_, height_;
  std::vector<uint8_t> pixels_;
};

// Pushes frames of one colour into a source at 30 per second.
class FramePusher {
 public:
  FramePusher(std::shared_ptr<webrtc::VideoSource> source, int width, int height) : source_(std::move(source)) {
    setFrame(width, height, 40, 200, 100);
    thread_ = std::thread([this] {
      auto next = std::chrono::steady_clock::now();
      while (!stop_) {
        std::shared_ptr<const webrtc::FrameBuffer> frame;
        {
          std::lock_guard lock(mutex_);
          frame = frame_;
        }
        auto now = std::chrono::steady_clock::now();
        source_->pushFrame(
            {frame, 0, std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count()});
        next += 33ms;
        std::this_thread::sleep_until(next);
      }
    });
  }
  ~FramePusher() {
    stop_ = true;
    thread_.join();
  }
  void setFrame(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    auto buffer = std::make_shared<webrtc::BgraBuffer>(width, height);
    for (int i = 0; i < width * height; ++i) {
      uint8_t* p = buffer->mutableData() + i * 4;
      p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
    }
    setBuffer(std::move(buffer));
  }
  void setBuffer(std::shared_ptr<const webrtc::FrameBuffer> buffer) {
    std::lock_guard lock(mutex_);
    frame_ = std::move(buffer);
  }

 private:
  std::shared_ptr<webrtc::VideoSource> source_;
  std::mutex mutex_;
  std::shared_ptr<const webrtc::FrameBuffer> frame_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class GstWebRtcTest : public ::testing::Test {
 protected:
  // Runs `fn` on the strand and waits for it.
  template <typename Fn>
  auto run(Fn fn) {
    std::packaged_task<decltype(fn())()> task(std::move(fn));
    auto result = task.get_future();
    strand.post([&task] { task(); });
    return result.get();
  }

  void TearDown() override {
    pusher.reset();
    ticker.reset();
    if (pc) run([&] { pc->close(); });
    answerer.reset();
    // Let the closing run its course before the stack goes.
    std::this_thread::sleep_for(200ms);
    run([] {});
  }

  // A connection with the two channels and a video track, candidates wired to
  // `answerer`.
  void createPeer(GstWebRtcOptions options = {}) {
    factory = std::make_unique<GstPeerConnectionFactory>(strand, options);
    recorder = std::make_shared<Recorder>(strand);
    answerer = makeAnswerer();
    recorder->onCandidate = [this](const webrtc::IceCandidate& c) {
      if (answerer) answerer->addCandidate(c.sdpMLineIndex, c.candidate);
    };
    run([&] {
      pc = factory->createPeerConnection({}, recorder);
      ASSERT_TRUE(pc);
      control = pc->createDataChannel("control", {false, 70, std::nullopt});
      reliable = pc->createDataChannel("control_reliable", {true, std::nullopt, std::nullopt});
      source = factory->createVideoSource();
      source->adaptOutputFormat(1920, 1080, 30);
      auto transceiver = pc->addSendOnlyTransceiver(factory->createVideoTrack(source, "video0"));
      ASSERT_TRUE(transceiver);
      sender = transceiver->sender();
    });
    ASSERT_TRUE(pc && control && reliable && sender);
  }

  std::unique_ptr<Answerer> makeAnswerer() {
    return std::make_unique<Answerer>([this](int mline, const std::string& candidate) {
      strand.post([this, mline, candidate] {
        if (pc) pc->addIceCandidate({candidate, std::nullopt, mline}, [](std::optional<std::string>) {});
      });
    });
  }

  std::string createOffer() {
    std::promise<std::string> offer;
    run([&] {
      pc->createOffer([&](std::optional<std::string> sdp, std::string error) {
        EXPECT_EQ(error, "");
        offer.set_value(sdp.value_or(""));
      });
    });
    return offer.get_future().get();
  }

  std::optional<std::string> setDescription(bool local, webrtc::SdpType type, const std::string& sdp) {
    std::promise<std::optional<std::string>> done;
    run([&] {
      auto cb = [&](std::optional<std::string> error) { done.set_value(error); };
      if (local) {
        pc->setLocalDescription(type, sdp, cb);
      } else {
        pc->setRemoteDescription(type, sdp, cb);
      }
    });
    return done.get_future().get();
  }

  // Offer, local description, the answerer's answer with `codec`, remote
  // description. Returns the offer.
  std::string negotiate(const std::string& codec, Answerer* with = nullptr) {
    std::string offer = createOffer();
    EXPECT_EQ(setDescription(true, webrtc::SdpType::Offer, offer), std::nullopt);
    auto answer = (with ? with : answerer.get())->answer(offer, codec);
    EXPECT_TRUE(answer);
    if (answer) {
      EXPECT_EQ(setDescription(false, webrtc::SdpType::Answer, *answer), std::nullopt);
    }
    return offer;
  }

  void waitConnected() {
    ASSERT_TRUE(recorder->waitFor(15s, [](const Recorder& r) {
      return r.sawIce(webrtc::kIceConnected) || r.sawIce(webrtc::kIceCompleted);
    })) << "ICE did not connect";
  }

  static std::vector<std::string> videoFormats(const std::string& sdp) {
    for (const auto& m : summarizeSdp(sdp).media) {
      if (m.media == "video") {
        std::vector<std::string> names;
        for (const auto& f : m.formats) {
          auto it = m.encodingByPayload.find(f);
          names.push_back(it == m.encodingByPayload.end() ? f : it->second);
        }
        return names;
      }
    }
    return {};
  }

  SerialQueue strand{"session"};
  std::unique_ptr<GstPeerConnectionFactory> factory;
  std::shared_ptr<Recorder> recorder;
  std::unique_ptr<Answerer> answerer;
  std::shared_ptr<webrtc::PeerConnection> pc;
  std::shared_ptr<webrtc::DataChannel> control, reliable;
  std::shared_ptr<webrtc::VideoSource> source;
  std::shared_ptr<webrtc::RtpSender> sender;
  std::unique_ptr<FramePusher> pusher;
  std::unique_ptr<Timer> ticker;
};

TEST_F(GstWebRtcTest, ConnectsWithBothChannelsAndVideo) {
  REQUIRE_GSTREAMER();
  createPeer();
  std::string offer = negotiate("H264");
  // Every offer lists every codec present, the data channels, and no
  // receiving media.
  EXPECT_EQ(videoFormats(offer), (std::vector<std::string>{"h264", "vp8", "vp9"}));
  EXPECT_NE(offer.find("a=sendonly"), std::string::npos);
  EXPECT_NE(offer.find("m=application"), std::string::npos);
  EXPECT_EQ(offer.find("m=audio"), std::string::npos);
  waitConnected();
  EXPECT_FALSE(recorder->candidates().empty());
  EXPECT_EQ(recorder->candidates()[0].sdpMid, "video0");

  // The channels open on both sides with the settings they were made with.
  ASSERT_TRUE(answerer->waitForChannels(2, 10s));
  ASSERT_TRUE(recorder->waitFor(10s, [](const Recorder& r) {
    return r.sawChannel("control", DataChannelState::Open) && r.sawChannel("control_reliable", DataChannelState::Open);
  }));
  for (const auto& c : answerer->channels()) {
    SCOPED_TRACE(c.label);
    if (c.label == "control") {
      EXPECT_FALSE(c.ordered);
      EXPECT_EQ(c.maxPacketLifetime, 70);
    } else {
      EXPECT_EQ(c.label, "control_reliable");
      EXPECT_TRUE(c.ordered);
      EXPECT_EQ(c.maxPacketLifetime, -1);
    }
    EXPECT_EQ(c.maxRetransmits, -1);
  }
  EXPECT_EQ(control->state(), DataChannelState::Open);

  // Messages both ways, text and binary; the largest allowed passes, a larger
  // one is dropped.
  ASSERT_TRUE(answerer->waitForOpen("control_reliable", 5s));
  const std::string big(webrtc::DataChannel::kMaxMessageBytes, 'x');
  reliable->send({"{\"type\":\"hello\"}", false});
  reliable->send({std::string(webrtc::DataChannel::kMaxMessageBytes + 1, 'y'), false});
  control->send({std::string("\x00\x01\xff", 3), true});
  reliable->send({big, false});
  ASSERT_TRUE(answerer->waitForMessages(3, 10s));
  std::this_thread::sleep_for(300ms);
  auto received = answerer->messages();
  ASSERT_EQ(received.size(), 3u);
  std::sort(received.begin(), received.end(), [](auto& a, auto& b) { return a.data.size() < b.data.size(); });
  EXPECT_EQ(received[0].label, "control");
  EXPECT_EQ(received[0].data, std::string("\x00\x01\xff", 3));
  EXPECT_TRUE(received[0].binary);
  EXPECT_EQ(received[1].data, "{\"type\":\"hello\"}");
  EXPECT_EQ(received[2].data.size(), big.size());
  ASSERT_TRUE(answerer->send("control_reliable", "{\"type\":\"auth\"}", false));
  ASSERT_TRUE(answerer->send("control", std::string("\x02\x03", 2), true));
  ASSERT_TRUE(recorder->waitFor(10s, [](const Recorder& r) { return r.messageCount() >= 2; }));
  auto fromAnswerer = recorder->messages();
  EXPECT_EQ(fromAnswerer[0].first == "control" ? fromAnswerer[1].second.data : fromAnswerer[0].second.data,
            "{\"type\":\"auth\"}");

  // Frames pushed into the source are decoded on the other side, without a
  // pixel copy on the way.
  pusher = std::make_unique<FramePusher>(source, 1280, 720);
  ASSERT_TRUE(answerer->waitForVideo(20, 15s)) << "frames decoded: " << answerer->video().frames;
  auto video = answerer->video();
  EXPECT_EQ(video.encodingName, "H264");
  EXPECT_EQ(video.width, 1280);
  EXPECT_EQ(video.height, 720);
  EXPECT_NEAR(video.r, 40, 12);
  EXPECT_NEAR(video.g, 200, 12);
  EXPECT_NEAR(video.b, 100, 12);
  EXPECT_EQ(factory->frameStatistics().framesCopied, 0u);
  EXPECT_GT(factory->frameStatistics().framesPushed, 20u);

  // A bigger frame is scaled to the adapted size; a new size needs no
  // renegotiation.
  pusher->setFrame(2560, 1440, 200, 40, 40);
  ASSERT_TRUE(answerer->waitForVideo(1, 10s, [](const Answerer::Video& v) { return v.width == 1920 && v.r > 150; }))
      << answerer->video().width << "x" << answerer->video().height;
  EXPECT_EQ(answerer->video().height, 1080);
  EXPECT_GT(factory->frameStatistics().framesCopied, 0u);

  // Padded rows and an odd size (cropped to even) pass without a copy.
  pusher->setBuffer(std::make_shared<PaddedFrame>(801, 451, 30, 60, 220));
  ASSERT_TRUE(answerer->waitForVideo(1, 10s, [](const Answerer::Video& v) { return v.width == 800 && v.b > 180; }))
      << answerer->video().width << "x" << answerer->video().height;
  auto copied = factory->frameStatistics().framesCopied;
  ASSERT_TRUE(answerer->waitForVideo(answerer->video().frames + 10, 10s));
  auto padded = answerer->video();
  EXPECT_EQ(padded.width, 800);
  EXPECT_EQ(padded.height, 450);
  EXPECT_NEAR(padded.r, 30, 12);
  EXPECT_NEAR(padded.g, 60, 12);
  EXPECT_NEAR(padded.b, 220, 12);
  EXPECT_EQ(factory->frameStatistics().framesCopied, copied);

  // A bitrate limit goes to the live encoder; refused values are refused.
  run([&] {
    auto p = sender->parameters();
    ASSERT_EQ(p.encodings.size(), 1u);
    p.encodings[0].maxBitrateBps = 800'000;
    p.encodings[0].maxFramerate = 15;
    EXPECT_TRUE(sender->setParameters(p));
    p.encodings[0].scaleResolutionDownBy = 0.5;
    EXPECT_FALSE(sender->setParameters(p));
    EXPECT_EQ(sender->parameters().encodings[0].maxFramerate, 15);
  });
  int before = answerer->video().frames;
  std::this_thread::sleep_for(2s);
  int perSecond = (answerer->video().frames - before) / 2;
  EXPECT_LE(perSecond, 17);
  EXPECT_GE(perSecond, 8);

  // Scaling down by 2 halves the size (made even) on the running encoder.
  run([&] {
    auto p = sender->parameters();
    p.encodings[0].scaleResolutionDownBy = 2.0;
    EXPECT_TRUE(sender->setParameters(p));
  });
  EXPECT_TRUE(answerer->waitForVideo(1, 10s, [](const Answerer::Video& v) { return v.width == 400; }))
      << answerer->video().width << "x" << answerer->video().height;
  EXPECT_EQ(answerer->video().height, 224);
  EXPECT_TRUE(recorder->allOnStrand());
}

TEST_F(GstWebRtcTest, LaterAnswersSwitchTheCodec) {
  REQUIRE_GSTREAMER();
  createPeer();
  negotiate("VP8");
  waitConnected();
  pusher = std::make_unique<FramePusher>(source, 640, 360);
  ASSERT_TRUE(answerer->waitForVideo(10, 15s));
  EXPECT_EQ(answerer->video().encodingName, "VP8");

  // The re-offer still lists every codec although VP8 is linked.
  std::string reoffer = negotiate("H264");
  EXPECT_EQ(videoFormats(reoffer), (std::vector<std::string>{"vp8", "h264", "vp9"}));
  ASSERT_TRUE(answerer->waitForVideo(10, 15s, [](const Answerer::Video& v) { return v.encodingName == "H264"; }))
      << "still " << answerer->video().encodingName;
  int before = answerer->video().frames;
  ASSERT_TRUE(answerer->waitForVideo(before + 10, 10s));
  EXPECT_EQ(answerer->video().width, 640);

  // A re-offer keeps the session id (the viewer answers it on its existing peer).
  EXPECT_EQ(summarizeSdp(reoffer).sessionId, summarizeSdp(createOffer()).sessionId);
}

TEST_F(GstWebRtcTest, KeyframesComeOnRequestAndAtABoundedInterval) {
  REQUIRE_GSTREAMER();
  createPeer();
  negotiate("H264");
  waitConnected();
  pusher = std::make_unique<FramePusher>(source, 640, 360);
  ASSERT_TRUE(answerer->waitForVideo(10, 15s));
  // Without requests: one at the start, then one every 2.5 s of frames (a
  // loaded machine that drops frames stretches that a little).
  std::this_thread::sleep_for(6s);
  auto periodic = answerer->keyframeTimes();
  ASSERT_GE(periodic.size(), 3u);
  for (std::size_t i = 1; i < periodic.size(); ++i) EXPECT_LT(periodic[i] - periodic[i - 1], 3500ms);
  // A picture loss indication brings one well before the next periodic one.
  for (int round = 0; round < 3; ++round) {
    std::this_thread::sleep_for(300ms);
    auto before = answerer->keyframeTimes().size();
    auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(answerer->requestKeyframe());
    ASSERT_TRUE(answerer->waitForKeyframes(before + 1, 2s)) << "round " << round;
    auto times = answerer->keyframeTimes();
    EXPECT_LT(times[before] - asked, 1000ms);
  }
}

TEST_F(GstWebRtcTest, RemotePeerThatGoesAwayIsReportedAsIceFailed) {
  REQUIRE_GSTREAMER();
  // webrtcbin is never told that the remote peer went away; the silence
  // that follows is what the stack notices. The session sends four small
  // messages a second (as the host's statistics do), so a live peer answers.
  GstWebRtcOptions options;
  options.silenceTimeoutMs = 2500;
  createPeer(options);
  negotiate("VP8");
  waitConnected();
  ASSERT_TRUE(recorder->waitFor(
      10s, [](const Recorder& r) { return r.sawChannel("control_reliable", DataChannelState::Open); }));
  run([&] {
    ticker = Timer::repeating(strand, 250ms, 250ms, [this] { reliable->send({"{\"type\":\"host_stats\"}", false}); });
  });
  // Alive: no failure while the peer answers.
  std::this_thread::sleep_for(4s);
  EXPECT_FALSE(recorder->waitFor(0ms, [](const Recorder& r) { return r.sawIce(webrtc::kIceFailed); }));

  auto start = std::chrono::steady_clock::now();
  answerer->close();
  ASSERT_TRUE(recorder->waitFor(15s, [](const Recorder& r) { return r.sawIce(webrtc::kIceFailed); }));
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, 5s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  // Failed is reported once.
  std::this_thread::sleep_for(1500ms);
  auto states = recorder->iceStates();
  EXPECT_EQ(std::count(states.begin(), states.end(), webrtc::kIceFailed), 1);
  run([&] { ticker.reset(); });
}

TEST_F(GstWebRtcTest, AnswerFromANewRemotePeerIsRefusedAndTheSessionReportedFailed) {
  REQUIRE_GSTREAMER();
  createPeer();
  std::string first = negotiate("VP8");
  waitConnected();

  // A reloaded viewer: a fresh peer answers the next offer.
  auto reloaded = makeAnswerer();
  std::string offer = createOffer();
  ASSERT_EQ(setDescription(true, webrtc::SdpType::Offer, offer), std::nullopt);
  auto answer = reloaded->answer(offer, "VP8");
  ASSERT_TRUE(answer);
  EXPECT_EQ(setDescription(false, webrtc::SdpType::Answer, *answer),
            std::optional<std::string>("remote peer changed; session must be rebuilt"));
  ASSERT_TRUE(recorder->waitFor(5s, [](const Recorder& r) { return r.sawIce(webrtc::kIceFailed); }));

  // The rebuilt connection starts a new session as the viewer sees it.
  auto old = pc;
  run([&] {
    old->close();
    pc = factory->createPeerConnection({}, recorder);
    pc->createDataChannel("control_reliable", {});
  });
  std::string fresh = createOffer();
  EXPECT_NE(summarizeSdp(fresh).sessionId, summarizeSdp(first).sessionId);
  run([&] { EXPECT_FALSE(pc->supportsIceRestart()); });
}

TEST_F(GstWebRtcTest, CloseReportsTheChannelsClosedAndNothingElse) {
  REQUIRE_GSTREAMER();
  createPeer();
  negotiate("VP8");
  waitConnected();
  ASSERT_TRUE(recorder->waitFor(10s, [](const Recorder& r) {
    return r.sawChannel("control", DataChannelState::Open) && r.sawChannel("control_reliable", DataChannelState::Open);
  }));
  auto icesBefore = recorder->iceStates().size();
  run([&] {
    pc->close();
    EXPECT_EQ(pc->signalingState(), webrtc::SignalingState::Closed);
    // The channels say closed at once; their events follow.
    EXPECT_EQ(control->state(), DataChannelState::Closed);
    EXPECT_EQ(reliable->state(), DataChannelState::Closed);
    // Calls after close fail or do nothing, without crashing.
    EXPECT_FALSE(pc->createDataChannel("late", {}));
    reliable->send({"dropped", false});
  });
  std::promise<std::string> offerError;
  run([&] { pc->createOffer([&](std::optional<std::string>, std::string error) { offerError.set_value(error); }); });
  EXPECT_NE(offerError.get_future().get(), "");
  ASSERT_TRUE(recorder->waitFor(10s, [](const Recorder& r) {
    return r.sawChannel("control", DataChannelState::Closed) &&
           r.sawChannel("control_reliable", DataChannelState::Closed);
  }));
  answerer->close();
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(recorder->iceStates().size(), icesBefore);
  // Each channel reports closed once.
  auto states = recorder->channelStates();
  EXPECT_EQ(std::count(states.begin(), states.end(), std::make_pair(std::string("control"), DataChannelState::Closed)),
            1);
  EXPECT_TRUE(recorder->allOnStrand());
}

// A coturn TURN server on loopback with one user, for as long as it lives.
class TurnServer {
 public:
  TurnServer(int port, const std::string& user, const std::string& password) {
    std::string dir = ::testing::TempDir();
    std::vector<std::string> args = {"turnserver",
                                     "-n",
                                     "--listening-ip=127.0.0.1",
                                     "--relay-ip=127.0.0.1",
                                     "--listening-port=" + std::to_string(port),
                                     "--lt-cred-mech",
                                     "--user=" + user + ":" + password,
                                     "--realm=velquarin.test",
                                     "--no-tls",
                                     "--no-dtls",
                                     "--no-cli",
                                     "--log-file=stdout",
                                     "--simple-log",
                                     "--userdb=" + dir + "/vq-turndb",
                                     "--pidfile=" + dir + "/vq-turn.pid",
                                     "--min-port=49152",
                                     "--max-port=49200"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    if (posix_spawnp(&pid_, "turnserver", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    // Ready once it reports its servers.
    FILE* out = fdopen(fds[0], "r");
    char line[512];
    while (pid_ > 0 && std::fgets(line, sizeof line, out)) {
      if (std::strstr(line, "Total General servers")) {
        ready_ = true;
        break;
      }
    }
    reader_ = std::thread([out] {
      char rest[512];
      while (std::fgets(rest, sizeof rest, out)) {
      }
      std::fclose(out);
    });
  }
  ~TurnServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable()) reader_.join();
  }
  bool ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
  std::thread reader_;
};

TEST_F(GstWebRtcTest, TurnCredentialsWithReservedCharactersReachTheServer) {
  REQUIRE_GSTREAMER();
  if (access("/usr/bin/turnserver", X_OK) != 0) {
    if (std::getenv("VQ_REQUIRE_E2E")) FAIL() << "coturn (turnserver) is not installed";
    GTEST_SKIP() << "coturn (turnserver) is not installed";
  }
  const std::string user = "vq@user%1", password = "p@ss:w/rd%20";
  TurnServer turn(34780 + static_cast<int>(getpid() % 1000), user, password);
  ASSERT_TRUE(turn.ready());
  factory = std::make_unique<GstPeerConnectionFactory>(strand);
  // Only relayed candidates can come from the server; with a wrong password
  // there are none.
  for (const auto& [credential, expectRelay] : {std::pair{password, true}, std::pair{std::string("wrong"), false}}) {
    SCOPED_TRACE(credential);
    recorder = std::make_shared<Recorder>(strand);
    webrtc::PeerConnectionConfig config;
    config.iceServers.push_back(
        {{"turn:127.0.0.1:" + std::to_string(34780 + getpid() % 1000) + "?transport=udp"}, user, credential});
    run([&] {
      pc = factory->createPeerConnection(config, recorder);
      ASSERT_TRUE(pc);
      pc->createDataChannel("control_reliable", {});
    });
    ASSERT_EQ(setDescription(true, webrtc::SdpType::Offer, createOffer()), std::nullopt);
    bool relayed = recorder->waitFor(expectRelay ? 10s : 4s, [](const Recorder& r) {
      for (const auto& c : r.candidatesLocked()) {
        if (c.candidate.find(" typ relay") != std::string::npos) return true;
      }
      return false;
    });
    EXPECT_EQ(relayed, expectRelay);
    run([&] { pc->close(); });
  }
}

}  // namespace
}  // namespace vq::gst
