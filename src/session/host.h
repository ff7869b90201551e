#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/json.h"
#include "platform/webrtc.h"
#include "session/host_ports.h"
#include "session/session_ops.h"
#include "session/session_state.h"

namespace vq {

class ControlDispatcher;
class DataChannels;
class HostStats;
class IceRecovery;
class InputInjector;
class PeerSession;
class Quality;
class Sharing;
class Signaler;
class SignalingMessages;

// What the Host calls of the status item (the menu-bar controller fills these
// in). Called on the strand; each moves its work to the user-interface thread
// itself. Empty members do nothing.
struct StatusBarHooks {
  std::function<void()> updateButton;
  std::function<void()> rebuildMenu;
  std::function<void(const std::string& from, const std::string& text, int64_t ts)> presentChat;
};

// The session controller: owns the signalling client, the current peer
// connection with its data channels, the video sources, every timer and the
// per-session state, and wires the components that implement each behaviour.
// All of it lives on the session strand (HostPorts::strand): create it there,
// call it there; callbacks, completions and timers hold it weakly.
class Host final : public SessionOps, public webrtc::PeerConnectionDelegate, public std::enable_shared_from_this<Host> {
public:
  // Builds the Host and runs its start-up: signalling connection, PIN,
  // configuration, peer connection with its data channels, video, first offer.
  static std::shared_ptr<Host> create(std::string room, HostPorts ports);
  ~Host() override;
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // --- the menu-bar interface ---
  std::string getRoomId() const;  // upper-cased
  std::string getPIN() const;
  bool isPinLocked() const;
  bool isAllowRemoteControl() const;
  bool isFileReceiveAllowed() const;
  std::string getQualityPreset() const;
  std::string getICEStateLabel() const;
  bool isSharingEnabled() const;
  const std::shared_ptr<StatusBarHooks>& statusBar() const { return statusBar_; }
  void setStatusBar(std::shared_ptr<StatusBarHooks> statusBar);
  // Sends "chat_send" with the trimmed text cut to 1400 characters (grapheme
  // clusters); nothing for a blank text.
  void sendChat(const std::string& text);
  // Stops cursor monitoring, then closes the peer connection.
  void shutdown();
  void startSharing() override;
  void stopSharing() override;
  void regeneratePIN();
  void setAllowRemoteControl(bool allowed);
  void setFileReceiveAllowed(bool allowed);

  // Where user notifications go (title, body); empty: none are shown.
  void setNotificationHook(std::function<void(const std::string& title, const std::string& body)> hook);

  // A signalling message (the Signaler's onMessage).
  void handle(const Json& msg);

  // --- SessionOps ---
  void makeOffer() override;
  void createOrRefreshDataChannels() override;
  void sendDisplayInfo(const std::shared_ptr<webrtc::DataChannel>& channel) override;
  void startVideoSource() override;
  void applyQualityPreset(const std::string& preset) override;
  void applyVideoParams(std::optional<int64_t> maxBitrateKbps, std::optional<int64_t> fps, std::optional<int64_t> width,
                        std::optional<int64_t> height) override;
  void switchDisplay(int64_t index) override;
  void notifyClientPermission(const std::string& kind) override;
  void notifyControlState() override;
  void sendHostStats(const std::shared_ptr<webrtc::DataChannel>& channel) override;
  void startCursorMonitoring() override;
  void stopCursorMonitoring() override;
  void refreshStatusBar() override;

  // --- peer-connection events ---
  void onSignalingStateChange(webrtc::SignalingState state) override;
  void onIceConnectionStateChange(webrtc::IceConnectionState state) override;
  void onIceCandidate(const webrtc::IceCandidate& candidate) override;
  void onDataChannelStateChange(const std::shared_ptr<webrtc::DataChannel>& channel) override;
  void onDataChannelMessage(const std::shared_ptr<webrtc::DataChannel>& channel,
                            const webrtc::DataBuffer& buffer) override;

  // The session's fields, for the components the composition root adds and for tests.
  const SessionState& state() const { return state_; }
  SessionState& state() { return state_; }
  Signaler& signaler() { return *signaler_; }
  ControlDispatcher& dispatcher() { return *dispatcher_; }

private:
  explicit Host(HostPorts ports);
  void start(std::string room);
  void createPeer();
  void readConfiguration();
  bool decideAutomaticSharing() const;

  SessionState state_;
  HostPorts ports_;
  std::shared_ptr<StatusBarHooks> statusBar_;
  std::function<void(const std::string&, const std::string&)> notificationHook_;

  std::unique_ptr<InputInjector> input_;
  std::unique_ptr<HostStats> hostStats_;
  std::unique_ptr<Sharing> sharing_;
  std::unique_ptr<Quality> quality_;
  std::unique_ptr<ControlDispatcher> dispatcher_;
  std::unique_ptr<PeerSession> peer_;
  std::unique_ptr<DataChannels> dataChannels_;
  std::unique_ptr<IceRecovery> iceRecovery_;
  std::unique_ptr<SignalingMessages> messages_;
  std::unique_ptr<Signaler> signaler_;
};

// H264_PROFILE aliases ("high31" → "64001f", ...); nullopt for any other name.
std::optional<std::string> h264ProfileAlias(const std::string& lowerCaseName);

}  // namespace vq
