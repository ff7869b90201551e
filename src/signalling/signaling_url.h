#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/environment.h"
#include "base/result.h"
#include "platform/app_info.h"

namespace vq {

// The relay used when nothing else is configured.
inline constexpr std::string_view kDefaultSignalingUrl = "ws://127.0.0.1:8080";

// True when `text` is an absolute ws:// or wss:// URL with a non-empty host
// (see parseWebSocketUrl).
bool isSignalingUrl(std::string_view text);

// Decides the signalling server's URL. The first source that gives a valid URL
// wins:
//   1. the information-dictionary string "VELQUARIN_SIGNAL_URL";
//   2. the environment variable SIGNAL_URL;
//   3. SIGNAL_HOST, when set and non-empty: "{scheme}://{SIGNAL_HOST}:{port}",
//      the port being SIGNAL_PORT by the decimal integer rule (8080 when unset
//      or rejected), the scheme "wss" when SIGNAL_TLS is exactly "0" and "ws"
//      otherwise. This source is final: when the composed text is not a valid
//      URL the result is a failure naming the variable;
//   4. args[2] (args[0] is the program, args[1] the room);
//   5. kDefaultSignalingUrl.
Result<std::string> resolveSignalingUrl(const AppInfo& appInfo, const Environment& env,
                                        const std::vector<std::string>& args);

}  // namespace vq
