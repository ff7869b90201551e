#pragma once

// Stand-ins for the control services: they do nothing, so that the dispatcher
// works (decoding, gating, acknowledging) before the real services exist.

#include "control/control_services.h"

namespace vq {

class NullClipboardService final : public ClipboardService {
public:
  void sendClipboardContent(const std::shared_ptr<webrtc::DataChannel>&) override {}
  void setClipboardContent(const std::string&) override {}
  void setClipboardSyncEnabled(bool) override {}
};

class NullCursorService final : public CursorService {
public:
  std::string getCurrentCursorShape() override { return "default"; }
  void sendCursorShape(const std::string&) override {}
};

class NullFileReceiver final : public FileReceiver {
public:
  void fileStart(const std::string&, const std::string&, int64_t, std::shared_ptr<webrtc::DataChannel>) override {}
  void fileChunk(const std::string&, const std::string&) override {}
  void fileEnd(const std::string&, std::shared_ptr<webrtc::DataChannel>) override {}
  void appendBinary(const std::string&) override {}
};

// An empty command table: nothing resolves, so every request is answered
// "Command not allowed". A run (never reached through the dispatcher) reports a
// start failure rather than never completing.
class NullCommandRunner final : public CommandRunner {
public:
  Resolved resolveAllowedCommand(const std::string&, const std::string&) override { return {}; }
  void runCommandAsync(const std::string&, bool, Done done) override;
  void openActivityMonitor(std::optional<int64_t>) override {}
};

// An empty report.
class NullDiagnosticsService final : public DiagnosticsService {
public:
  Json run() override { return Json::object(); }
};

// `services` with every null member replaced by its stand-in.
ControlServices withStandIns(ControlServices services);

}  // namespace vq
