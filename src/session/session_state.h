#pragma once

// The fields of the session (the Host's state), grouped by the component that
// uses them. One instance lives in the Host; components get a reference to it and
// touch it only on the session strand.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/executor.h"
#include "base/json.h"
#include "base/timer.h"
#include "platform/webrtc.h"

namespace vq {

class DummyVideoSource;
class ScreenVideoSource;

struct SessionState {
  // Peer session.
  std::string roomId;
  std::shared_ptr<webrtc::PeerConnection> pc;
  std::vector<webrtc::IceCandidate> pendingRemoteCandidates;
  webrtc::IceConnectionState iceState = webrtc::kIceNew;
  std::unique_ptr<Timer> iceRecoveryTimer;

  // Data channels.
  std::shared_ptr<webrtc::DataChannel> controlDC;
  std::shared_ptr<webrtc::DataChannel> controlReliableDC;
  std::unique_ptr<Timer> hostStatsTimer;

  // Control and authorization.
  bool controlEnabled = false;
  bool controlAuthed = false;
  std::string controlPIN;  // never logged
  bool pinLockedByEnv = false;
  bool allowRemoteControl = true;

  // Video: sources, sharing, quality, codec preferences.
  std::shared_ptr<DummyVideoSource> dummy;
  std::shared_ptr<ScreenVideoSource> screenSource;
  bool useScreenSource = false;
  bool sharingEnabled = false;
  std::shared_ptr<webrtc::RtpSender> videoSender;
  int64_t displayIndexUsed = 0;
  std::string currentQualityPreset = "auto";
  std::optional<std::string> h264Profile;
  int64_t lastTargetW = 1280;
  int64_t lastTargetH = 720;
  int64_t lastTargetFps = 30;
  int64_t lastMaxBitrateKbps = 3000;
  std::optional<std::string> preferredCodecName;
  std::optional<int64_t> xGoogleMinKbpsOverride;
  std::optional<int64_t> xGoogleStartKbpsOverride;
  std::optional<int64_t> xGoogleMaxKbpsOverride;

  // Services.
  int64_t lastClipboardChangeCount = 0;
  std::unique_ptr<Timer> clipboardMonitorTimer;
  bool clipboardSyncEnabled = false;
  std::unique_ptr<Timer> cursorMonitorTimer;
  std::string lastCursorShape;
  bool cursorDebug = false;
  std::shared_ptr<Executor> fileQueue;  // "velquarin.filetransfer"
  bool allowIncomingFiles = true;
  uint64_t lastNetRx = 0;
  uint64_t lastNetTx = 0;
  double lastNetTs = 0;
  Json lastSysStats = Json::object();
  double lastSysAt = 0;
};

}  // namespace vq
