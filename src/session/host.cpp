#include "session/host.h"

#include <array>
#include <string_view>
#include <utility>

#include "base/log.h"
#include "base/text.h"
#include "control/dispatcher.h"
#include "input/input_injector.h"
#include "services/host_stats.h"
#include "session/data_channels.h"
#include "session/ice_recovery.h"
#include "session/peer_session.h"
#include "session/signaling_messages.h"
#include "signalling/signaler.h"
#include "video/quality.h"
#include "video/screen_video_source.h"
#include "video/sharing.h"

namespace vq {
namespace {

constexpr std::size_t kChatMaxCharacters = 1400;

// White space and line breaks, as a text field's user sees them: the ASCII
// ones and the Unicode space separators and line/paragraph separators.
constexpr std::array<std::string_view, 25> kBlanks = {
    " ",      "\t",     "\n",     "\r",     "\v",     "\f",     "\u0085", "\u00A0", "\u1680",
    "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008",
    "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};

std::size_t blankAt(std::string_view s, std::size_t at, bool backwards) {
  auto match = [&](std::string_view b) {
    if (backwards) return at >= b.size() && s.substr(at - b.size(), b.size()) == b;
    return s.substr(at, b.size()) == b;
  };
  for (auto b : kBlanks)
    if (match(b)) return b.size();
  return 0;
}

std::string trimBlanks(std::string_view s) {
  std::size_t begin = 0, end = s.size();
  while (begin < end) {
    const std::size_t n = blankAt(s, begin, false);
    if (!n) break;
    begin += n;
  }
  while (end > begin) {
    const std::size_t n = blankAt(s, end, true);
    if (!n) break;
    end -= n;
  }
  return std::string(s.substr(begin, end - begin));
}

}  // namespace

std::optional<std::string> h264ProfileAlias(const std::string& name) {
  struct Alias {
    std::string_view name, code;
  };
  static constexpr Alias kAliases[] = {{"baseline31", "42e01f"}, {"main31", "4d001f"}, {"high31", "64001f"},
                                       {"baseline42", "42e01f"}, {"main42", "4d001f"}, {"high42", "64001f"}};
  for (const auto& a : kAliases)
    if (a.name == name) return std::string(a.code);
  return std::nullopt;
}

std::shared_ptr<Host> Host::create(std::string room, HostPorts ports) {
  VQ_DCHECK_ON(ports.strand);
  std::shared_ptr<Host> host(new Host(std::move(ports)));
  host->start(std::move(room));
  return host;
}

Host::Host(HostPorts ports) : ports_(std::move(ports)) {}

Host::~Host() = default;

void Host::start(std::string room) {
  std::weak_ptr<Host> weak = weak_from_this();

  // The components: each gets the state, the operations (this Host) and what
  // it needs of the platform.
  input_ = std::make_unique<InputInjector>(ports_.screens, ports_.inputSink);
  hostStats_ = std::make_unique<HostStats>(
      state_, [this] { return state_.screenSource ? state_.screenSource->lastCaptureWallNs() : int64_t{0}; });
  sharing_ = std::make_unique<Sharing>(state_, *this, ports_, *input_);
  quality_ = std::make_unique<Quality>(state_, *this, ports_, *sharing_);
  dispatcher_ = std::make_unique<ControlDispatcher>(state_, *this, ports_, *input_);
  peer_ = std::make_unique<PeerSession>(PeerSession::Deps{state_, *this, ports_.strand, ports_.env, ports_.factory,
                                                          [this](const Json& m) {
                                                            if (signaler_) signaler_->send(m);
                                                          },
                                                          std::weak_ptr<webrtc::PeerConnectionDelegate>(weak)});
  dataChannels_ = std::make_unique<DataChannels>(state_, *this, ports_.strand, ports_.screens);
  iceRecovery_ = std::make_unique<IceRecovery>(IceRecovery::Deps{state_, *this, ports_.strand, [this] { createPeer(); },
                                                                 [this] { sharing_->startSharing(true); }});
  messages_ =
      std::make_unique<SignalingMessages>(SignalingMessages::Deps{state_, *this, *peer_, ports_.strand, ports_.clock});
  messages_->hooks.deliverNotification = [this](const std::string& title, const std::string& body) {
    if (notificationHook_) notificationHook_(title, body);
  };
  messages_->hooks.presentChat = [this](const std::string& from, const std::string& text, int64_t ts) {
    if (statusBar_ && statusBar_->presentChat) statusBar_->presentChat(from, text, ts);
  };

  // Start-up, in order.
  state_.cursorDebug = ports_.env.equals("CURSOR_DEBUG", "1");
  state_.fileQueue = ports_.queues.createSerialQueue("velquarin.filetransfer");
  state_.roomId = room;
  signaler_ = std::make_unique<Signaler>(
      room, Signaler::Deps{ports_.strand, ports_.strand, ports_.websockets, ports_.env, ports_.appInfo, ports_.args});
  dispatcher_->initPIN();
  readConfiguration();
  signaler_->onMessage = [weak](const Json& msg) {
    if (auto self = weak.lock()) self->handle(msg);
  };
  signaler_->onOpen = [weak] {
    if (auto self = weak.lock()) {
      self->createOrRefreshDataChannels();
      self->makeOffer();
    }
  };
  const bool automaticSharing = decideAutomaticSharing();
  createPeer();
  startVideoSource();
  if (automaticSharing) startSharing();
  makeOffer();
}

void Host::readConfiguration() {
  const Environment& env = ports_.env;
  if (auto codec = env.nonEmpty("PREFERRED_CODEC")) {
    const std::string lower = toLowerFull(*codec);
    static constexpr std::string_view kAccepted[] = {"h264", "vp8", "vp9", "av1", "av01", "auto"};
    bool accepted = false;
    for (auto a : kAccepted) accepted = accepted || a == lower;
    if (accepted) {
      if (lower == "auto")
        state_.preferredCodecName.reset();
      else
        state_.preferredCodecName = lower == "av01" ? "av1" : lower;
      logLine("[sdp] env preferred codec=" + state_.preferredCodecName.value_or("auto"));
    }
  }
  if (auto profile = env.nonEmpty("H264_PROFILE")) {
    state_.h264Profile = h264ProfileAlias(toLowerFull(*profile)).value_or(*profile);
    logLine("[sdp] env h264 profile=" + *state_.h264Profile);
  }
  const auto positive = [&env](std::string_view name) -> std::optional<int64_t> {
    auto v = env.integer(name);
    if (v && *v >= 1) return v;
    return std::nullopt;
  };
  if (auto kbps = positive("MAX_KBPS")) state_.lastMaxBitrateKbps = *kbps;
  state_.xGoogleMinKbpsOverride = positive("X_GOOGLE_MIN_KBPS");
  state_.xGoogleStartKbpsOverride = positive("X_GOOGLE_START_KBPS");
  state_.xGoogleMaxKbpsOverride = positive("X_GOOGLE_MAX_KBPS");
}

bool Host::decideAutomaticSharing() const {
  if (ports_.appInfo.string("VELQUARIN_SHARE_AUTO") == "1") return true;
  return ports_.env.equals("SHARE_AUTO", "1");
}

void Host::createPeer() {
  peer_->createPeer();
  dispatcher_->onPeerConnectionReplaced();
}

// --- the menu-bar interface ---

std::string Host::getRoomId() const {
  VQ_DCHECK_ON(ports_.strand);
  return toUpperFull(state_.roomId);
}

std::string Host::getPIN() const {
  VQ_DCHECK_ON(ports_.strand);
  return state_.controlPIN;
}

bool Host::isPinLocked() const {
  VQ_DCHECK_ON(ports_.strand);
  return state_.pinLockedByEnv;
}

bool Host::isAllowRemoteControl() const {
  VQ_DCHECK_ON(ports_.strand);
  return state_.allowRemoteControl;
}

bool Host::isFileReceiveAllowed() const {
  VQ_DCHECK_ON(ports_.strand);
  return state_.allowIncomingFiles;
}

std::string Host::getQualityPreset() const {
  VQ_DCHECK_ON(ports_.strand);
  return state_.currentQualityPreset;
}

std::string Host::getICEStateLabel() const {
  VQ_DCHECK_ON(ports_.strand);
  return iceStateLabel(state_.iceState);
}

bool Host::isSharingEnabled() const {
  VQ_DCHECK_ON(ports_.strand);
  return state_.sharingEnabled;
}

void Host::setStatusBar(std::shared_ptr<StatusBarHooks> statusBar) {
  VQ_DCHECK_ON(ports_.strand);
  statusBar_ = std::move(statusBar);
}

void Host::sendChat(const std::string& text) {
  VQ_DCHECK_ON(ports_.strand);
  const std::string trimmed = trimBlanks(text);
  if (trimmed.empty()) return;
  signaler_->send(Json{{"type", "chat_send"}, {"text", truncateGraphemes(trimmed, kChatMaxCharacters)}});
}

void Host::shutdown() {
  VQ_DCHECK_ON(ports_.strand);
  stopCursorMonitoring();
  if (state_.pc) state_.pc->close();
}

void Host::startSharing() {
  VQ_DCHECK_ON(ports_.strand);
  sharing_->startSharing();
}

void Host::stopSharing() {
  VQ_DCHECK_ON(ports_.strand);
  sharing_->stopSharing();
}

void Host::regeneratePIN() {
  VQ_DCHECK_ON(ports_.strand);
  dispatcher_->regeneratePIN();
}

void Host::setAllowRemoteControl(bool allowed) {
  VQ_DCHECK_ON(ports_.strand);
  dispatcher_->setAllowRemoteControl(allowed);
}

void Host::setFileReceiveAllowed(bool allowed) {
  VQ_DCHECK_ON(ports_.strand);
  dispatcher_->setFileReceiveAllowed(allowed);
}

void Host::setNotificationHook(std::function<void(const std::string&, const std::string&)> hook) {
  VQ_DCHECK_ON(ports_.strand);
  notificationHook_ = std::move(hook);
}

void Host::handle(const Json& msg) {
  VQ_DCHECK_ON(ports_.strand);
  messages_->handle(msg);
}

// --- SessionOps ---

void Host::makeOffer() {
  VQ_DCHECK_ON(ports_.strand);
  peer_->makeOffer();
}

void Host::createOrRefreshDataChannels() {
  VQ_DCHECK_ON(ports_.strand);
  dataChannels_->createOrRefreshDataChannels();
}

void Host::sendDisplayInfo(const std::shared_ptr<webrtc::DataChannel>& channel) {
  VQ_DCHECK_ON(ports_.strand);
  dataChannels_->sendDisplayInfo(channel);
}

void Host::startVideoSource() {
  VQ_DCHECK_ON(ports_.strand);
  sharing_->startVideoSource();
}

void Host::applyQualityPreset(const std::string& preset) {
  VQ_DCHECK_ON(ports_.strand);
  quality_->applyQualityPreset(preset);
}

void Host::applyVideoParams(std::optional<int64_t> maxBitrateKbps, std::optional<int64_t> fps,
                            std::optional<int64_t> width, std::optional<int64_t> height) {
  VQ_DCHECK_ON(ports_.strand);
  quality_->applyVideoParams(maxBitrateKbps, fps, width, height);
}

void Host::switchDisplay(int64_t index) {
  VQ_DCHECK_ON(ports_.strand);
  sharing_->switchDisplay(index);
}

void Host::notifyClientPermission(const std::string& kind) {
  VQ_DCHECK_ON(ports_.strand);
  dispatcher_->notifyClientPermission(kind);
}

void Host::notifyControlState() {
  VQ_DCHECK_ON(ports_.strand);
  dispatcher_->notifyControlState();
}

void Host::sendHostStats(const std::shared_ptr<webrtc::DataChannel>& channel) {
  VQ_DCHECK_ON(ports_.strand);
  hostStats_->sendHostStats(channel);
}

void Host::startCursorMonitoring() {
  VQ_DCHECK_ON(ports_.strand);
  hostStats_->startCursorMonitoring();
}

void Host::stopCursorMonitoring() {
  VQ_DCHECK_ON(ports_.strand);
  hostStats_->stopCursorMonitoring();
}

void Host::refreshStatusBar() {
  VQ_DCHECK_ON(ports_.strand);
  std::weak_ptr<Host> weak = weak_from_this();
  ports_.strand.post([weak] {
    auto self = weak.lock();
    if (!self || !self->statusBar_) return;
    auto hooks = self->statusBar_;
    if (hooks->updateButton) hooks->updateButton();
    if (hooks->rebuildMenu) hooks->rebuildMenu();
  });
}

// --- peer-connection events ---

void Host::onSignalingStateChange(webrtc::SignalingState) {}

void Host::onIceConnectionStateChange(webrtc::IceConnectionState state) {
  VQ_DCHECK_ON(ports_.strand);
  iceRecovery_->onIceConnectionStateChange(state);
}

void Host::onIceCandidate(const webrtc::IceCandidate& candidate) {
  VQ_DCHECK_ON(ports_.strand);
  peer_->onLocalCandidate(candidate);
}

void Host::onDataChannelStateChange(const std::shared_ptr<webrtc::DataChannel>& channel) {
  VQ_DCHECK_ON(ports_.strand);
  dataChannels_->onDataChannelStateChange(channel);
}

void Host::onDataChannelMessage(const std::shared_ptr<webrtc::DataChannel>& channel, const webrtc::DataBuffer& buffer) {
  VQ_DCHECK_ON(ports_.strand);
  dispatcher_->onDataChannelMessage(channel, buffer);
}

}  // namespace vq
