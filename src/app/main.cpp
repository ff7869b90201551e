#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/composition_root.h"

#ifndef VQ_VERSION
#define VQ_VERSION "0.0.0"
#endif

namespace {

void printUsage() {
  std::printf(
      "Usage: velquarin-host [ROOM [SIGNAL_URL]]\n"
      "\n"
      "Joins ROOM on the signalling server as the host and offers this machine's\n"
      "screen, pointer and keyboard to a viewer that knows the PIN.\n"
      "\n"
      "  ROOM        the room to join (default: ROOM, DEMO, or an id derived from\n"
      "              this machine)\n"
      "  SIGNAL_URL  ws:// or wss:// URL of the signalling server (default:\n"
      "              SIGNAL_URL, SIGNAL_HOST/SIGNAL_PORT/SIGNAL_TLS, or\n"
      "              ws://127.0.0.1:8080)\n"
      "\n"
      "  --help      show this text\n"
      "  --version   show the version\n"
      "\n"
      "Configuration variables are listed in the README.\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  if (args.size() > 1 && (args[1] == "--help" || args[1] == "-h")) {
    printUsage();
    return 0;
  }
  if (args.size() > 1 && args[1] == "--version") {
    std::printf("velquarin-host %s\n", VQ_VERSION);
    return 0;
  }
  return vq::runHost(args);
}
