// Time from createOffer to the first decoded frame: the host stack offers to
// a webrtcbin answerer in the same process on loopback while frames are
// pushed at 30 per second. The first connection of a process pays for the
// DTLS certificate; later ones show the steady cost.
//
//   gst_first_frame [runs] [H264|VP8|VP9]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "answerer.h"
#include "base/log.h"
#include "base/serial_queue.h"
#include "platform/gst/gst_webrtc.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

struct Delegate : vq::webrtc::PeerConnectionDelegate {
  std::function<void(const vq::webrtc::IceCandidate&)> onCandidate;
  void onSignalingStateChange(vq::webrtc::SignalingState) override {}
  void onIceConnectionStateChange(vq::webrtc::IceConnectionState) override {}
  void onIceCandidate(const vq::webrtc::IceCandidate& c) override {
    if (onCandidate) onCandidate(c);
  }
  void onDataChannelStateChange(const std::shared_ptr<vq::webrtc::DataChannel>&) override {}
  void onDataChannelMessage(const std::shared_ptr<vq::webrtc::DataChannel>&, const vq::webrtc::DataBuffer&) override {}
};

template <typename Fn>
auto onStrand(vq::Executor& strand, Fn fn) {
  std::packaged_task<decltype(fn())()> task(std::move(fn));
  auto result = task.get_future();
  strand.post([&task] { task(); });
  return result.get();
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const std::string codec = argc > 2 ? argv[2] : "H264";
  if (auto missing = vq::testing::missingForAnswerer()) {
    std::fprintf(stderr, "%s\n", missing->c_str());
    return 2;
  }
  vq::setLogSink([](std::string_view) {});
  vq::SerialQueue strand("session");
  vq::gst::GstPeerConnectionFactory factory(strand);

  auto frame = std::make_shared<vq::webrtc::BgraBuffer>(1280, 720);
  std::fill(frame->mutableData(), frame->mutableData() + 1280 * 720 * 4, uint8_t{128});

  std::vector<double> ms;
  for (int run = 0; run < runs; ++run) {
    auto delegate = std::make_shared<Delegate>();
    std::shared_ptr<vq::webrtc::PeerConnection> pc;
    auto answerer = std::make_unique<vq::testing::Answerer>([&](int mline, const std::string& c) {
      strand.post([&pc, mline, c] {
        if (pc) pc->addIceCandidate({c, std::nullopt, mline}, nullptr);
      });
    });
    delegate->onCandidate = [&](const vq::webrtc::IceCandidate& c) {
      answerer->addCandidate(c.sdpMLineIndex, c.candidate);
    };
    std::shared_ptr<vq::webrtc::VideoSource> source;
    onStrand(strand, [&] {
      pc = factory.createPeerConnection({}, delegate);
      pc->createDataChannel("control", {false, 70, std::nullopt});
      pc->createDataChannel("control_reliable", {});
      source = factory.createVideoSource();
      pc->addSendOnlyTransceiver(factory.createVideoTrack(source, "video0"));
    });
    std::atomic<bool> stop{false};
    std::thread pusher([&] {
      auto next = Clock::now();
      while (!stop) {
        source->pushFrame({frame, 0, Clock::now().time_since_epoch().count()});
        next += 33ms;
        std::this_thread::sleep_until(next);
      }
    });

    auto start = Clock::now();
    std::promise<std::string> offer;
    onStrand(strand, [&] {
      pc->createOffer([&](std::optional<std::string> sdp, std::string) { offer.set_value(sdp.value_or("")); });
    });
    std::string sdp = offer.get_future().get();
    std::promise<void> local;
    onStrand(strand,
             [&] { pc->setLocalDescription(vq::webrtc::SdpType::Offer, sdp, [&](auto) { local.set_value(); }); });
    local.get_future().get();
    auto answer = answerer->answer(sdp, codec);
    std::promise<void> remote;
    onStrand(strand, [&] {
      pc->setRemoteDescription(vq::webrtc::SdpType::Answer, answer.value_or(""), [&](auto) { remote.set_value(); });
    });
    remote.get_future().get();
    bool ok = answerer->waitForVideo(1, 20s);
    if (ok) ms.push_back(std::chrono::duration<double, std::milli>(*answerer->firstFrameTime() - start).count());
    std::printf("run %d: %s\n", run + 1,
                ok ? (std::to_string(static_cast<int>(ms.back())) + " ms").c_str() : "no frame");
    stop = true;
    pusher.join();
    onStrand(strand, [&] { pc->close(); });
    answerer.reset();
    std::this_thread::sleep_for(200ms);
    onStrand(strand, [&] { pc.reset(); });
  }
  if (ms.empty()) return 1;
  std::vector<double> later(ms.begin() + 1, ms.end());
  std::sort(later.begin(), later.end());
  std::printf("%s createOffer -> first decoded frame: first connection %.0f ms", codec.c_str(), ms.front());
  if (!later.empty()) {
    std::printf("; later connections min %.0f / median %.0f / max %.0f ms (%zu runs)", later.front(),
                later[later.size() / 2], later.back(), later.size());
  }
  std::printf("\n");
  return 0;
}
