#include "control/null_services.h"

#include <utility>

namespace vq {

void NullCommandRunner::runCommandAsync(const std::string&, bool, Done done) {
  if (done) done(Outcome{false, -1, "", "Failed to start: no command runner"});
}

ControlServices withStandIns(ControlServices s) {
  if (!s.clipboard) s.clipboard = std::make_shared<NullClipboardService>();
  if (!s.cursor) s.cursor = std::make_shared<NullCursorService>();
  if (!s.files) s.files = std::make_shared<NullFileReceiver>();
  if (!s.commands) s.commands = std::make_shared<NullCommandRunner>();
  if (!s.diagnostics) s.diagnostics = std::make_shared<NullDiagnosticsService>();
  return s;
}

}  // namespace vq
