#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/environment.h"
#include "base/executor.h"
#include "base/json.h"
#include "platform/app_info.h"

namespace vq {

class WebSocketClientFactory;

// The host's connection to the signalling server: one WebSocket carrying JSON
// objects both ways. Every connection starts with the join message; a failed
// receive reconnects after 0.5, 1, 2, 4, 8 and then 10 seconds, the delay never
// shrinking again for the life of the object.
//
// Threading: all state lives on `Deps::strand`. Construct, destroy and set the
// callbacks there; `send` may be called from any thread. Reconnection delays
// run on `Deps::timers` (which may be the strand) and connect on the strand.
class Signaler {
public:
  struct Deps {
    Executor& strand;
    Executor& timers;
    WebSocketClientFactory& sockets;
    const Environment& env;
    const AppInfo& appInfo;
    std::vector<std::string> args;
  };

  // Resolves the URL, logs "[ws] signaling url: {url}" and connects at once.
  // A configuration that resolves to no valid URL (see resolveSignalingUrl) is
  // logged and the default loopback URL is used.
  Signaler(std::string room, Deps deps);
  ~Signaler();
  Signaler(const Signaler&) = delete;
  Signaler& operator=(const Signaler&) = delete;

  // Serialises `message` compactly and sends it as one text frame on the
  // current connection; dropped silently when it cannot be serialised. Any
  // thread (from elsewhere than the strand it is posted there).
  void send(const Json& message);

  // Every JSON object received, on the strand. Non-objects and binary frames
  // are dropped.
  std::function<void(const Json&)> onMessage;
  // Called on the strand after each connection attempt has been started and
  // its join queued, if set. The first connection happens in the constructor,
  // before anyone can set it.
  std::function<void()> onOpen;

  const std::string& url() const;
  const std::string& room() const;
  // The basis of the next reconnection delay, in seconds (strand).
  double backoff() const;

  class Impl;

private:
  std::shared_ptr<Impl> impl_;
};

// "0.5", "1.0", "10.0": the shortest decimal that reads back exactly, with at
// least one digit after the point.
std::string formatSeconds(double seconds);

}  // namespace vq
