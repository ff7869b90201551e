#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vq {

// Writes one log line (a line feed is added) to standard error as one write, so
// that lines from different threads never interleave. Never pass secrets (the
// PIN, tokens, TURN credentials) here.
void logLine(std::string_view line);

// Replaces where lines go (tests capture them). Passing an empty function
// restores standard error. Returns the previous sink.
using LogSink = std::function<void(std::string_view)>;
LogSink setLogSink(LogSink sink);

}  // namespace vq
