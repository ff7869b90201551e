#pragma once

// Everything the Host needs of the platform, picked by the composition root
// (src/app) and by tests (fakes).

#include <string>
#include <vector>

#include "base/clock.h"
#include "base/environment.h"
#include "base/executor.h"
#include "base/random.h"
#include "platform/app_info.h"
#include "platform/input_sink.h"
#include "platform/screens.h"
#include "platform/webrtc.h"

namespace vq {

class WebSocketClientFactory;  // platform/websocket.h
class ScreenCapturerFactory;   // platform/screen_capturer.h

struct HostPorts {
  Executor& strand;         // the session strand: all Host state lives here
  ExecutorFactory& queues;  // named serial queues ("video-gen", "screen-capture", ...)
  Executor& background;     // worker for short background work and reports
  Clock& clock;
  const Environment& env;
  const AppInfo& appInfo;
  RandomSource& random;
  webrtc::PeerConnectionFactory& factory;
  WebSocketClientFactory& websockets;
  Screens& screens;
  InputSink& inputSink;
  ScreenCapturerFactory& capturers;
  std::vector<std::string> args;  // the process arguments, args[0] the program
};

}  // namespace vq
