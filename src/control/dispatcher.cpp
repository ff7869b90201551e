#include "control/dispatcher.h"

#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "base/log.h"
#include "control/authorization.h"
#include "control/codec_preferences.h"
#include "control/null_services.h"
#include "control/protocol.h"

namespace vq {

namespace {

// What follows the handling of a request that the protocol acknowledges.
enum class Ack { None, WithReq, WithoutReq };

}  // namespace

struct ControlDispatcher::Impl {
  Impl(SessionState& s, SessionOps& o, HostPorts& p, InputInjector& i)
      : state(s), ops(o), ports(p), input(i), throttle(p.clock) {}

  // One decoded request.
  struct Request {
    const ChannelPtr& channel;
    const Json& msg;
    const Json* req;                  // null when the request has no "req"
    std::optional<double> timestamp;  // the viewer's send time, when a number
    double hostTimestampMs;           // when the message arrived
    std::vector<Json> afterAck;       // answers by rule Reply that follow the ack
  };
  // Returns false when the request was dropped (no acknowledgement).
  using Handler = bool (Impl::*)(Request&);
  struct Route {
    std::string_view type;
    Handler handler;
    Ack ack;
  };
  static const Route* route(std::string_view type);

  void dispatch(const ChannelPtr& channel, const webrtc::DataBuffer& buffer);

  bool granted() const {
    return state.allowRemoteControl && (state.controlAuthed || state.roomId == "demo");
  }
  void reply(const Request& r, const Json& message) { sendByRule(ChannelRule::Reply, state, r.channel, message); }
  void postFileWork(std::function<void(FileReceiver&)> work) {
    if (!state.fileQueue) return;
    state.fileQueue->post([files = services.files, work = std::move(work)] { work(*files); });
  }

  bool ping(Request& r);
  bool auth(Request& r);
  bool control(Request& r);
  bool codec(Request& r);
  bool quality(Request& r);
  bool videoParams(Request& r);
  bool displayIndex(Request& r);
  bool mouseMove(Request& r);
  bool mouseButton(Request& r);
  bool wheel(Request& r);
  bool key(Request& r);
  bool clipboardRequest(Request& r);
  bool clipboardSet(Request& r);
  bool clipboardSyncEnabled(Request& r);
  bool execCommand(Request& r);
  bool openActivityMonitor(Request& r);
  bool diagnosticsRun(Request& r);
  bool cursorQuery(Request& r);
  bool testCursor(Request& r);
  bool fileStart(Request& r);
  bool fileChunk(Request& r);
  bool fileEnd(Request& r);

  SessionState& state;
  SessionOps& ops;
  HostPorts& ports;
  InputInjector& input;
  ControlServices services = withStandIns({});
  AuthThrottle throttle;
  std::shared_ptr<int> alive = std::make_shared<int>(0);
};

const ControlDispatcher::Impl::Route* ControlDispatcher::Impl::route(std::string_view type) {
  static constexpr std::array<Route, 26> kRoutes = {{
      {"ping", &Impl::ping, Ack::None},
      {"auth", &Impl::auth, Ack::WithReq},
      {"control", &Impl::control, Ack::WithReq},
      {"codec", &Impl::codec, Ack::WithReq},
      {"quality", &Impl::quality, Ack::None},
      {"video_params", &Impl::videoParams, Ack::None},
      {"display_index", &Impl::displayIndex, Ack::WithReq},
      {"mouseMove", &Impl::mouseMove, Ack::None},
      {"mouseDown", &Impl::mouseButton, Ack::None},
      {"mouseUp", &Impl::mouseButton, Ack::None},
      {"mouseClick", &Impl::mouseButton, Ack::None},
      {"doubleClick", &Impl::mouseButton, Ack::None},
      {"wheel", &Impl::wheel, Ack::None},
      {"keyDown", &Impl::key, Ack::None},
      {"keyUp", &Impl::key, Ack::None},
      {"clipboard_request", &Impl::clipboardRequest, Ack::None},
      {"clipboard_set", &Impl::clipboardSet, Ack::WithReq},
      {"clipboard_sync_enabled", &Impl::clipboardSyncEnabled, Ack::WithReq},
      {"exec_command", &Impl::execCommand, Ack::None},
      {"open_activity_monitor", &Impl::openActivityMonitor, Ack::None},
      {"diagnostics_run", &Impl::diagnosticsRun, Ack::None},
      {"cursor_query", &Impl::cursorQuery, Ack::WithoutReq},
      {"test_cursor", &Impl::testCursor, Ack::WithReq},
      {"file_start", &Impl::fileStart, Ack::None},
      {"file_chunk", &Impl::fileChunk, Ack::None},
      {"file_end", &Impl::fileEnd, Ack::None},
  }};
  for (const Route& r : kRoutes) {
    if (r.type == type) return &r;
  }
  return nullptr;
}

void ControlDispatcher::Impl::dispatch(const ChannelPtr& channel, const webrtc::DataBuffer& buffer) {
  const double arrivedMs = ports.clock.wallMsExact();
  if (buffer.binary) {
    // Raw bytes belong to the transfer in progress (same gates as file_chunk).
    if (!state.allowIncomingFiles || !granted()) return;
    postFileWork([bytes = buffer.data](FileReceiver& f) { f.appendBinary(bytes); });
    return;
  }
  if (!isValidUtf8(buffer.data)) return;
  const std::optional<Json> msg = parseJsonObject(buffer.data);
  if (!msg) return;
  const std::optional<std::string> type = getString(*msg, "type");
  if (!type) return;
  const Route* r = route(*type);
  if (!r) return;

  Request request{channel, *msg, member(*msg, "req"), getNumber(*msg, "timestamp"), arrivedMs, {}};
  if (!(this->*(r->handler))(request)) return;
  if (r->ack != Ack::None) sendAck(channel, r->ack == Ack::WithReq ? request.req : nullptr);
  for (const Json& answer : request.afterAck) reply(request, answer);
}

bool ControlDispatcher::Impl::ping(Request& r) {
  const int64_t t0 = getInt64(r.msg, "t0").value_or(ports.clock.wallMs());
  reply(r, makePong(t0, ports.clock.wallMs()));
  return true;
}

bool ControlDispatcher::Impl::auth(Request& r) {
  const std::string token = getString(r.msg, "token").value_or("");
  bool ok;
  if (state.roomId == "demo") {
    ok = true;
  } else if (!throttle.mayAttempt()) {
    // Refused unchecked while the back-off after repeated failures runs.
    logLine("[control] auth throttled");
    ok = false;
  } else {
    // An empty PIN (never drawn) must not match an empty token.
    ok = !state.controlPIN.empty() && constantTimeEquals(token, state.controlPIN);
    if (ok) {
      throttle.reset();
    } else {
      throttle.recordFailure();
    }
  }
  state.controlAuthed = ok;
  logLine(ok ? "[control] auth=true" : "[control] auth=false");
  reply(r, {{"type", "auth"}, {"ok", ok}});
  return true;
}

bool ControlDispatcher::Impl::control(Request& r) {
  const bool enable = getBool(r.msg, "enable").value_or(false);
  const bool trusted = input.ensureAccessibility();
  state.controlEnabled = enable && granted() && trusted;
  logLine(state.controlEnabled ? "[control] enabled=true" : "[control] enabled=false");
  reply(r, {{"type", "control_state"}, {"enabled", state.controlEnabled}});
  if (enable && !trusted) r.afterAck.push_back({{"type", "permission_required"}, {"permission", "accessibility"}});
  return true;
}

bool ControlDispatcher::Impl::codec(Request& r) {
  if (const auto codec = getString(r.msg, "codec")) {
    if (const auto choice = acceptCodecName(*codec)) {
      state.preferredCodecName = *choice;
      logLine("[sdp] set preferred codec=" + choice->value_or("auto"));
      ops.makeOffer();
    }
  }
  if (const auto profile = getString(r.msg, "profile")) {
    if (const auto stored = acceptH264Profile(*profile)) {
      state.h264Profile = *stored;
      logLine("[sdp] set h264 profile=" + *stored);
      ops.makeOffer();
    }
  }
  return true;
}

bool ControlDispatcher::Impl::quality(Request& r) {
  const std::string preset = getString(r.msg, "preset").value_or("auto");
  state.currentQualityPreset = preset;
  ops.applyQualityPreset(preset);
  return true;
}

bool ControlDispatcher::Impl::videoParams(Request& r) {
  ops.applyVideoParams(getInt64(r.msg, "maxBitrateKbps"), getInt64(r.msg, "fps"), getInt64(r.msg, "width"),
                       getInt64(r.msg, "height"));
  return true;
}

bool ControlDispatcher::Impl::displayIndex(Request& r) {
  int64_t index = getInt64(r.msg, "index").value_or(0);
  if (index < 0) index = 0;
  state.displayIndexUsed = index;
  input.setTargetScreen(index);
  ops.switchDisplay(index);
  return true;
}

bool ControlDispatcher::Impl::mouseMove(Request& r) {
  if (!state.controlEnabled) return false;
  const auto x = getNumber(r.msg, "x");
  const auto y = getNumber(r.msg, "y");
  if (!x || !y) return false;
  const double before = ports.clock.wallMsExact();
  input.move(*x, *y);
  const double after = ports.clock.wallMsExact();
  sendByRule(ChannelRule::Fast, state, r.channel,
             makePointerEcho(*member(r.msg, "x"), *member(r.msg, "y"), r.timestamp,
                             PointerLatency{r.hostTimestampMs, after - before}));
  return true;
}

bool ControlDispatcher::Impl::mouseButton(Request& r) {
  if (!state.controlEnabled) return false;
  const auto x = getNumber(r.msg, "x");
  const auto y = getNumber(r.msg, "y");
  if (!x || !y) return false;
  const int64_t button = getInt64(r.msg, "button").value_or(0);
  const std::string type = *getString(r.msg, "type");
  if (type == "mouseDown") {
    input.mouseDown(*x, *y, button);
  } else if (type == "mouseUp") {
    input.mouseUp(*x, *y, button);
  } else if (type == "mouseClick") {
    input.click(*x, *y, button);
  } else {
    input.doubleClick(*x, *y, button);
  }
  return true;
}

bool ControlDispatcher::Impl::wheel(Request& r) {
  if (!state.controlEnabled) return false;
  input.wheel(getNumber(r.msg, "dx").value_or(0), getNumber(r.msg, "dy").value_or(0));
  return true;
}

bool ControlDispatcher::Impl::key(Request& r) {
  if (!state.controlEnabled) return false;
  const bool down = *getString(r.msg, "type") == "keyDown";
  input.key(getString(r.msg, "code").value_or(""), down, getBoolMap(r.msg, "mods").value_or(std::map<std::string, bool>{}));
  return true;
}

// The clipboard holds what the host user copied (passwords among it): only an
// authorized viewer reads or writes it.
bool ControlDispatcher::Impl::clipboardRequest(Request& r) {
  if (!granted()) return false;
  services.clipboard->sendClipboardContent(r.channel);
  return true;
}

bool ControlDispatcher::Impl::clipboardSet(Request& r) {
  if (!granted()) return false;
  const auto text = getString(r.msg, "text");
  if (!text) return false;
  services.clipboard->setClipboardContent(*text);
  return true;
}

bool ControlDispatcher::Impl::clipboardSyncEnabled(Request& r) {
  if (!granted()) return false;
  const auto enabled = getBool(r.msg, "enabled");
  if (!enabled) return false;
  services.clipboard->setClipboardSyncEnabled(*enabled);
  return true;
}

namespace {
Json commandResult(const Json& id, bool ok, int64_t code, const std::string& err) {
  return {{"type", "command_result"}, {"id", id}, {"title", id}, {"ok", ok}, {"code", code}, {"stderr", err}};
}
}  // namespace

bool ControlDispatcher::Impl::execCommand(Request& r) {
  if (!granted()) {
    const Json* id = member(r.msg, "id");
    reply(r, commandResult(id ? *id : Json(""), false, -1, "Unauthorized (control not granted)"));
    return true;
  }
  const std::string id = getString(r.msg, "id").value_or("");
  const std::string text = getString(r.msg, "text").value_or("");
  const CommandRunner::Resolved resolved = services.commands->resolveAllowedCommand(id, text);
  if (resolved.commandLine.empty()) {
    reply(r, commandResult(id, false, -1, "Command not allowed"));
    return true;
  }
  services.commands->runCommandAsync(
      resolved.commandLine, resolved.elevate, [this, alive = std::weak_ptr<int>(alive), &strand = ports.strand,
                                               channel = r.channel, id](CommandRunner::Outcome outcome) {
        strand.post([this, alive, channel, id, outcome = std::move(outcome)] {
          if (!alive.lock()) return;
          Json result = commandResult(id, outcome.ok, outcome.code, outcome.err);
          result["stdout"] = outcome.out;
          sendByRule(ChannelRule::Reply, state, channel, result);
        });
      });
  return true;
}

bool ControlDispatcher::Impl::openActivityMonitor(Request& r) {
  if (!granted()) return false;
  services.commands->openActivityMonitor(getInt64(r.msg, "pid"));
  return true;
}

// The report describes the machine and its network: only for an authorized viewer.
bool ControlDispatcher::Impl::diagnosticsRun(Request& r) {
  if (!granted()) return false;
  ports.background.post([this, alive = std::weak_ptr<int>(alive), &strand = ports.strand,
                         diagnostics = services.diagnostics, channel = r.channel] {
    Json payload = diagnostics->run();
    strand.post([this, alive, channel, payload = std::move(payload)] {
      if (!alive.lock()) return;
      sendByRule(ChannelRule::Reply, state, channel, {{"type", "diagnostics_result"}, {"payload", payload}});
    });
  });
  return true;
}

bool ControlDispatcher::Impl::cursorQuery(Request&) {
  const std::string shape = services.cursor->getCurrentCursorShape();
  if (state.cursorDebug) logLine("[cursor] Cursor query → sending: " + shape);
  services.cursor->sendCursorShape(shape);
  return true;
}

bool ControlDispatcher::Impl::testCursor(Request& r) {
  const auto shape = getString(r.msg, "shape");
  if (!shape) return false;
  if (state.cursorDebug) logLine("[cursor] Test cursor shape requested: " + *shape);
  services.cursor->sendCursorShape(*shape);
  return true;
}

// Files land on the host user's desktop: the host user must allow receiving,
// and the viewer must be authorized.
bool ControlDispatcher::Impl::fileStart(Request& r) {
  const auto id = getString(r.msg, "id");
  const auto name = getString(r.msg, "name");
  if (!id || !name) return false;
  if (!state.allowIncomingFiles || !granted()) {
    reply(r, {{"type", "file_rejected"},
              {"id", *id},
              {"name", *name},
              {"reason", state.allowIncomingFiles ? "unauthorized" : "disabled"}});
    return true;
  }
  const auto size = getInt64(r.msg, "size");
  if (!size) return false;
  postFileWork([id = *id, name = *name, size = *size, channel = r.channel](FileReceiver& f) {
    f.fileStart(id, name, size, channel);
  });
  return true;
}

bool ControlDispatcher::Impl::fileChunk(Request& r) {
  if (!state.allowIncomingFiles || !granted()) return false;
  const auto id = getString(r.msg, "id");
  const auto data = getString(r.msg, "data");
  if (!id || !data) return false;
  postFileWork([id = *id, data = *data](FileReceiver& f) { f.fileChunk(id, data); });
  return true;
}

bool ControlDispatcher::Impl::fileEnd(Request& r) {
  if (!state.allowIncomingFiles || !granted()) return false;
  const auto id = getString(r.msg, "id");
  if (!id) return false;
  postFileWork([id = *id, channel = r.channel](FileReceiver& f) { f.fileEnd(id, channel); });
  return true;
}

ControlDispatcher::ControlDispatcher(SessionState& state, SessionOps& ops, HostPorts& ports, InputInjector& input)
    : impl_(std::make_unique<Impl>(state, ops, ports, input)) {}

ControlDispatcher::~ControlDispatcher() = default;

void ControlDispatcher::initPIN() {
  SessionState& s = impl_->state;
  if (auto token = impl_->ports.env.nonEmpty("CONTROL_TOKEN")) {
    s.controlPIN = std::move(*token);
    s.pinLockedByEnv = true;
  } else {
    s.controlPIN = freshPIN(impl_->ports.random);
    s.pinLockedByEnv = false;
  }
}

void ControlDispatcher::onDataChannelMessage(const std::shared_ptr<webrtc::DataChannel>& channel,
                                             const webrtc::DataBuffer& buffer) {
  VQ_DCHECK_ON(impl_->ports.strand);
  impl_->dispatch(channel, buffer);
}

void ControlDispatcher::onPeerConnectionReplaced() {
  VQ_DCHECK_ON(impl_->ports.strand);
  impl_->throttle.resetPeer();
}

void ControlDispatcher::regeneratePIN() {
  VQ_DCHECK_ON(impl_->ports.strand);
  SessionState& s = impl_->state;
  if (s.pinLockedByEnv) return;
  s.controlPIN = freshPIN(impl_->ports.random);
  impl_->throttle.reset();
}

void ControlDispatcher::setAllowRemoteControl(bool allowed) {
  VQ_DCHECK_ON(impl_->ports.strand);
  SessionState& s = impl_->state;
  s.allowRemoteControl = allowed;
  if (!allowed && s.controlEnabled) {
    s.controlEnabled = false;
    notifyControlState();
  }
}

void ControlDispatcher::setFileReceiveAllowed(bool allowed) {
  VQ_DCHECK_ON(impl_->ports.strand);
  impl_->state.allowIncomingFiles = allowed;
  logLine(allowed ? "[file] allow incoming files = true" : "[file] allow incoming files = false");
}

void ControlDispatcher::notifyControlState() {
  VQ_DCHECK_ON(impl_->ports.strand);
  const SessionState& s = impl_->state;
  sendByRule(ChannelRule::State, s, nullptr, {{"type", "control_state"}, {"enabled", s.controlEnabled}});
}

void ControlDispatcher::notifyClientPermission(const std::string& kind) {
  VQ_DCHECK_ON(impl_->ports.strand);
  sendByRule(ChannelRule::ControlHeld, impl_->state, nullptr, {{"type", "permission_required"}, {"permission", kind}});
}

void ControlDispatcher::setServices(ControlServices services) {
  VQ_DCHECK_ON(impl_->ports.strand);
  impl_->services = withStandIns(std::move(services));
}

}  // namespace vq
