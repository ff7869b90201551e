#pragma once

// The WebRTC stack on GStreamer's webrtcbin: one pipeline per peer
// connection, holding the webrtcbin and the video branch that feeds it.
// Every delegate event and completion is delivered on the executor given at
// construction (the session strand). No GStreamer header is included here.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/executor.h"
#include "platform/webrtc.h"

namespace vq::gst {

struct GstWebRtcOptions {
  int encoderThreads = 4;  // set explicitly: x264's automatic choice costs twice the CPU
  int convertThreads = 4;  // colour conversion BGRx -> I420
  // libnice skips the loopback interface; adding 127.0.0.1 lets a viewer on
  // the same machine (and the tests) connect.
  bool addLoopbackAddress = true;
  int64_t defaultBitrateBps = 3'000'000;  // while the sender has no bitrate limit
  // A connected transport from which nothing arrives for this long is
  // reported as failed (0: never). Browsers check their connection every
  // 2.5 s, and the session's data draws acknowledgements.
  int silenceTimeoutMs = 10'000;
};

// Frame counts since the factory was made, for tests and measurements.
struct FrameStatistics {
  uint64_t framesIn = 0;       // handed to video sources
  uint64_t framesDropped = 0;  // dropped by a source's or sender's rate limit
  uint64_t framesCopied = 0;   // pixel copies made (scaling); frames are otherwise wrapped
  uint64_t framesPushed = 0;   // handed to an encoder branch
};

struct Runtime;

class GstPeerConnectionFactory final : public webrtc::PeerConnectionFactory {
 public:
  // Initialises GStreamer once per process.
  explicit GstPeerConnectionFactory(Executor& executor, GstWebRtcOptions options = {});
  ~GstPeerConnectionFactory() override;

  std::shared_ptr<webrtc::PeerConnection> createPeerConnection(
      const webrtc::PeerConnectionConfig& config, std::weak_ptr<webrtc::PeerConnectionDelegate> delegate) override;
  std::shared_ptr<webrtc::VideoSource> createVideoSource() override;
  std::shared_ptr<webrtc::VideoTrack> createVideoTrack(std::shared_ptr<webrtc::VideoSource> source,
                                                       const std::string& id) override;

  // The codecs every offer lists, in order ("h264", "vp8", "vp9").
  std::vector<std::string> offeredCodecs() const;
  FrameStatistics frameStatistics() const;

  // The GStreamer elements this stack needs that are not installed (empty when
  // all are there). At least one video encoder with its payloader is needed.
  static std::vector<std::string> missingElements();

 private:
  std::shared_ptr<Runtime> runtime_;
};

}  // namespace vq::gst
