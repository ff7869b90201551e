#pragma once

// The RTP sender of a send-only video transceiver, and the encoder branch
// behind it: appsrc -> videoconvert -> I420 -> leaky queue -> encoder ->
// payloader -> webrtcbin's sink pad. The branch is built when an answer
// selects a codec (not before: an encoder linked before an offer narrows the
// offer to its codec), kept while the answer's codec stays, and replaced when
// it changes. SSRC, sequence numbers and timestamps continue across a
// replacement. Frames reach the branch's appsrc from the source of the
// sender's current track.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/gst/codec_table.h"
#include "platform/gst/encoder_config.h"
#include "platform/gst/frame_adaptation.h"
#include "platform/gst/video_source.h"
#include "platform/webrtc.h"

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;
typedef struct _GstWebRTCRTPTransceiver GstWebRTCRTPTransceiver;

namespace vq::gst {

struct Runtime;

class GstRtpSender final : public webrtc::RtpSender,
                           public FrameSink,
                           public std::enable_shared_from_this<GstRtpSender> {
 public:
  // Takes a reference on each of the objects.
  GstRtpSender(std::shared_ptr<Runtime> runtime, GstElement* pipeline, GstPad* webrtcPad,
               GstWebRTCRTPTransceiver* transceiver);
  ~GstRtpSender() override;

  webrtc::RtpParameters parameters() const override;
  bool setParameters(const webrtc::RtpParameters& parameters) override;
  std::shared_ptr<webrtc::VideoTrack> track() const override;
  void replaceTrack(std::shared_ptr<webrtc::VideoTrack> track) override;

  void onFrame(const webrtc::VideoFrame& frame) override;

  // The m-line the transceiver was given by the last offer, if any.
  std::optional<int> mlineIndex() const;
  // Whether a branch is linked to webrtcbin.
  bool hasBranch() const;
  // Runs on the "webrtc-ops" queue: builds, keeps or replaces the branch so
  // that it encodes `codec`; null removes it.
  void useCodec(const AvailableCodec* codec);
  // The connection is closing: no more frames, no more branch changes.
  void stop();

 private:
  struct Branch;
  void attachToSource(const std::shared_ptr<webrtc::VideoTrack>& track);
  void detachFromSource(const std::shared_ptr<webrtc::VideoTrack>& track);
  EncoderSettings currentSettings() const;  // mutex_ held
  void removeBranch(Branch& branch);        // ops queue
  bool buildBranch(const AvailableCodec& codec, const EncoderSettings& settings, Branch& out);

  const std::shared_ptr<Runtime> runtime_;
  GstElement* const pipeline_;
  GstPad* const pad_;
  GstWebRTCRTPTransceiver* const transceiver_;
  const uint32_t ssrc_;
  const uint32_t timestampOffset_;

  mutable std::mutex mutex_;
  webrtc::RtpParameters parameters_;
  SenderLimits limits_;
  std::shared_ptr<webrtc::VideoTrack> track_;
  bool stopped_ = false;
  // The frame path.
  GstElement* appsrc_ = nullptr;   // a reference, or null while no branch
  GstElement* encoder_ = nullptr;  // a reference, for live settings
  EncoderKind encoderKind_ = EncoderKind::X264;
  FrameRateLimiter limiter_;
  FrameSize capsSize_;
  // The branch, changed only on the ops queue.
  std::unique_ptr<Branch> branch_;
  uint32_t nextSeqnum_ = 0;
  bool haveSeqnum_ = false;
};

class GstRtpTransceiver final : public webrtc::RtpTransceiver {
 public:
  explicit GstRtpTransceiver(std::shared_ptr<GstRtpSender> sender) : sender_(std::move(sender)) {}
  std::shared_ptr<webrtc::RtpSender> sender() const override { return sender_; }

 private:
  std::shared_ptr<GstRtpSender> sender_;
};

}  // namespace vq::gst
