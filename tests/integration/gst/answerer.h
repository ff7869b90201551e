#pragma once

// A plain webrtcbin in its own pipeline that answers offers, for tests and
// measurements of the GStreamer WebRTC stack on loopback: it answers with
// one chosen codec, exchanges candidates, accepts the offerer's data
// channels, and decodes the video it receives (frame count, size, the colour
// at the centre, the codec). Blocking calls wait with a timeout.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vq::testing {

class Answerer {
 public:
  struct Channel {
    std::string label;
    bool ordered = true;
    int maxPacketLifetime = -1;  // -1: not set
    int maxRetransmits = -1;
  };
  struct Message {
    std::string label;
    std::string data;
    bool binary = false;
  };
  struct Video {
    int frames = 0;
    int width = 0, height = 0;
    int r = 0, g = 0, b = 0;   // at the centre of the last frame
    std::string encodingName;  // of the stream that produced the last frame
  };

  // Candidates it gathers go to `onCandidate` (from its own thread).
  explicit Answerer(std::function<void(int mline, const std::string& candidate)> onCandidate);
  ~Answerer();

  // Sets the offer, answers with only `encodingName` ("VP8", "H264", "VP9")
  // for video, and returns the answer; nullopt on failure.
  std::optional<std::string> answer(const std::string& offer, const std::string& encodingName);
  void addCandidate(int mline, const std::string& candidate);

  bool waitForChannels(std::size_t count, std::chrono::milliseconds timeout);
  std::vector<Channel> channels() const;
  bool waitForOpen(const std::string& label, std::chrono::milliseconds timeout);
  bool send(const std::string& label, const std::string& data, bool binary);
  bool waitForMessages(std::size_t count, std::chrono::milliseconds timeout);
  std::vector<Message> messages() const;

  // Waits until at least `frames` frames were decoded, the last satisfying
  // `accept` when given.
  bool waitForVideo(int frames, std::chrono::milliseconds timeout, std::function<bool(const Video&)> accept = nullptr);
  Video video() const;
  // The time the first frame was decoded, if one was.
  std::optional<std::chrono::steady_clock::time_point> firstFrameTime() const;

  // When each keyframe arrived.
  std::vector<std::chrono::steady_clock::time_point> keyframeTimes() const;
  bool waitForKeyframes(std::size_t count, std::chrono::milliseconds timeout);
  // Asks the sender for a keyframe, as a decoder that lost a picture does.
  bool requestKeyframe();

  int iceConnectionState() const;
  // Stops the pipeline, as a browser closing its peer connection.
  void close();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Whether the elements the tests need are installed; the reason when not.
std::optional<std::string> missingForAnswerer();

}  // namespace vq::testing
