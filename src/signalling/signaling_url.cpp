#include "signalling/signaling_url.h"

#include "platform/websocket.h"

namespace vq {

bool isSignalingUrl(std::string_view text) { return parseWebSocketUrl(text).has_value(); }

Result<std::string> resolveSignalingUrl(const AppInfo& appInfo, const Environment& env,
                                        const std::vector<std::string>& args) {
  if (auto fromInfo = appInfo.string("VELQUARIN_SIGNAL_URL"); fromInfo && isSignalingUrl(*fromInfo))
    return Result<std::string>::ok(*fromInfo);

  if (auto fromEnv = env.get("SIGNAL_URL"); fromEnv && isSignalingUrl(*fromEnv))
    return Result<std::string>::ok(*fromEnv);

  if (auto host = env.nonEmpty("SIGNAL_HOST")) {
    int64_t port = env.integer("SIGNAL_PORT").value_or(8080);
    // "wss" only for exactly "0": that is how this variable has always been read.
    std::string scheme = env.equals("SIGNAL_TLS", "0") ? "wss" : "ws";
    std::string composed = scheme + "://" + *host + ":" + std::to_string(port);
    if (!isSignalingUrl(composed))
      return Result<std::string>::fail("SIGNAL_HOST (with SIGNAL_PORT) does not form a valid ws/wss URL: " +
                                       composed);
    return Result<std::string>::ok(std::move(composed));
  }

  if (args.size() > 2 && isSignalingUrl(args[2])) return Result<std::string>::ok(args[2]);

  return Result<std::string>::ok(std::string(kDefaultSignalingUrl));
}

}  // namespace vq
