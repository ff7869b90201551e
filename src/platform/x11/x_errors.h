#pragma once

namespace vq::x11 {

// Replaces Xlib's default error handler, which ends the process on any protocol
// error (a window or monitor that vanished between two requests), by one that
// logs the error and carries on. A lost connection is still fatal to Xlib; it is
// logged first. Safe to call more than once and from several threads.
void installNonFatalErrorHandlers();

}  // namespace vq::x11
