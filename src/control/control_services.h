#pragma once

// The services the control dispatcher hands requests to once it has decoded,
// gated and (where the protocol says so) will acknowledge them. Each has its own
// component; until one is given, the dispatcher uses the stand-ins of
// null_services.h.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/json.h"
#include "platform/webrtc.h"

namespace vq {

// Host clipboard (plain text). Called on the session strand.
class ClipboardService {
public:
  virtual ~ClipboardService() = default;
  // "clipboard_request": sends "clipboard_sync" with the clipboard's text on
  // `channel`, whatever its state.
  virtual void sendClipboardContent(const std::shared_ptr<webrtc::DataChannel>& channel) = 0;
  // "clipboard_set": writes the viewer's text (and writes its log line).
  virtual void setClipboardContent(const std::string& text) = 0;
  // "clipboard_sync_enabled": starts or stops pushing host clipboard changes.
  virtual void setClipboardSyncEnabled(bool enabled) = 0;
};

// Cursor shape reporting. Called on the session strand. The dispatcher writes
// the requests' debug lines; these only compute and send.
class CursorService {
public:
  virtual ~CursorService() = default;
  // The CSS cursor keyword for what is under the host pointer now.
  virtual std::string getCurrentCursorShape() = 0;
  // Sends "cursor_shape" with `shape` and the host time, by rule Shape.
  virtual void sendCursorShape(const std::string& shape) = 0;
};

// File receiving. Every call runs on the file queue ("velquarin.filetransfer"),
// in the order the messages arrived; `channel` is the request's channel, for
// the answers sent by rule Reply.
class FileReceiver {
public:
  virtual ~FileReceiver() = default;
  virtual void fileStart(const std::string& id, const std::string& name, int64_t size,
                         std::shared_ptr<webrtc::DataChannel> channel) = 0;
  virtual void fileChunk(const std::string& id, const std::string& base64) = 0;
  virtual void fileEnd(const std::string& id, std::shared_ptr<webrtc::DataChannel> channel) = 0;
  // Raw bytes of the transfer in progress; dropped when none is.
  virtual void appendBinary(const std::string& bytes) = 0;
};

// The fixed command table and its runner. Called on the session strand; none of
// these blocks it.
class CommandRunner {
public:
  struct Resolved {
    std::string commandLine;  // empty: not allowed
    bool elevate = false;
  };
  struct Outcome {
    bool ok = false;
    int32_t code = -1;
    std::string out;  // standard output
    std::string err;  // standard error, or the start failure
  };
  using Done = std::function<void(Outcome)>;

  virtual ~CommandRunner() = default;
  // The table entry named by `id`, else the entry whose command line equals
  // `fallback`, else nothing.
  virtual Resolved resolveAllowedCommand(const std::string& id, const std::string& fallback) = 0;
  // Returns at once; `done` runs exactly once, later, on any thread.
  virtual void runCommandAsync(const std::string& commandLine, bool elevate, Done done) = 0;
  // Opens the process viewer, focused on `focusPID` when given. Returns at once.
  virtual void openActivityMonitor(std::optional<int64_t> focusPID) = 0;
};

// The diagnostics report. run() blocks for as long as gathering takes; the
// dispatcher calls it on the background executor, never on the strand.
class DiagnosticsService {
public:
  virtual ~DiagnosticsService() = default;
  virtual Json run() = 0;
};

// What the Host hands the dispatcher; a null member means "use the stand-in".
struct ControlServices {
  std::shared_ptr<ClipboardService> clipboard;
  std::shared_ptr<CursorService> cursor;
  std::shared_ptr<FileReceiver> files;
  std::shared_ptr<CommandRunner> commands;
  std::shared_ptr<DiagnosticsService> diagnostics;
};

}  // namespace vq
