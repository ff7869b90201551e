// velquarin-signal: the relay between a host and its viewers, and the web
// server of the viewer.
//
//   velquarin-signal [--port 8080] [--bind 127.0.0.1] [--viewer DIR]
//
// SIGNAL_TOKEN, when set and non-empty, is the token every join must carry.

#include <signal.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "base/environment.h"
#include "base/log.h"
#include "relay_server.h"
#include "static_files.h"

namespace {

void usage(std::ostream& out) {
  out << "usage: velquarin-signal [--port N] [--bind ADDRESS] [--viewer DIR]\n"
         "  --port N        TCP port to listen on (default 8080; 0 picks a free one)\n"
         "  --bind ADDRESS  address to listen on (default 127.0.0.1)\n"
         "  --viewer DIR    folder of the viewer's web files\n"
         "  SIGNAL_TOKEN    when set, joins must carry this token\n";
}

}  // namespace

int main(int argc, char** argv) {
  vq::relay::RelayServerOptions options;
  bool viewerGiven = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--help" || arg == "-h") {
      usage(std::cout);
      return 0;
    } else if (arg == "--port") {
      const char* v = value();
      auto port = v ? vq::parseDecimalInt(v) : std::nullopt;
      if (!port || *port < 0 || *port > 65535) {
        std::cerr << "velquarin-signal: --port needs a number from 0 to 65535\n";
        return 2;
      }
      options.port = static_cast<uint16_t>(*port);
    } else if (arg == "--bind") {
      const char* v = value();
      if (!v) {
        std::cerr << "velquarin-signal: --bind needs an address\n";
        return 2;
      }
      options.bind = v;
    } else if (arg == "--viewer") {
      const char* v = value();
      if (!v) {
        std::cerr << "velquarin-signal: --viewer needs a folder\n";
        return 2;
      }
      options.viewerDir = v;
      viewerGiven = true;
    } else {
      std::cerr << "velquarin-signal: unknown argument " << arg << "\n";
      usage(std::cerr);
      return 2;
    }
  }
  if (!viewerGiven) options.viewerDir = vq::relay::defaultViewerDir();
  vq::ProcessEnvironment env;
  options.token = env.nonEmpty("SIGNAL_TOKEN").value_or("");

  // Signals are taken synchronously by this thread; every other thread
  // (started below) inherits the blocked mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  vq::relay::RelayServer server(options);
  auto started = server.start();
  if (!started.isOk()) {
    vq::logLine("[relay] " + started.error());
    return 1;
  }
  int received = 0;
  sigwait(&stopSignals, &received);
  vq::logLine(std::string("[relay] stopping on ") + (received == SIGINT ? "SIGINT" : "SIGTERM"));
  server.stop();
  return 0;
}
