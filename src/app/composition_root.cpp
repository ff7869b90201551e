// The composition root: the one place that picks the platform adapters.

#include "app/composition_root.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>

#include "app/host_app_delegate.h"
#include "app/room_identity.h"
#include "base/clock.h"
#include "base/environment.h"
#include "base/log.h"
#include "base/random.h"
#include "base/serial_queue.h"
#include "platform/gst/gst_webrtc.h"
#include "platform/linux/json_app_info.h"
#include "platform/linux/linux_machine_identity.h"
#include "platform/net/beast_websocket.h"
#include "platform/x11/x11_input_sink.h"
#include "platform/x11/x11_screen_capturer.h"
#include "platform/x11/x11_screens.h"
#include "session/host.h"
#include "signalling/signaling_url.h"

namespace vq {

namespace {

// Distinct exit statuses for start-up failures, so that scripts can tell them apart.
constexpr int kExitConfiguration = 2;
constexpr int kExitNoDisplay = 3;
constexpr int kExitNoMediaStack = 4;

void fail(const std::string& message) { std::fprintf(stderr, "velquarin-host: %s\n", message.c_str()); }

// Runs `fn` on `executor` and waits for it.
template <typename Fn>
void runOn(Executor& executor, Fn fn) {
  std::promise<void> done;
  executor.post([&] {
    fn();
    done.set_value();
  });
  done.get_future().wait();
}

}  // namespace

int runHost(const std::vector<std::string>& args) {
  // Termination signals are taken by sigwait below; every thread started from
  // here on inherits the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  ProcessEnvironment env;
  JsonAppInfo appInfo(JsonAppInfo::defaultPath());
  LinuxMachineIdentity machine;

  // A SIGNAL_HOST that does not make a URL has no later source to fall back on.
  auto url = resolveSignalingUrl(appInfo, env, args);
  if (!url) {
    fail(url.error());
    return kExitConfiguration;
  }

  auto screens = X11Screens::open();
  auto inputSink = X11InputSink::open();
  if (!screens || !inputSink) {
    fail("cannot open the X display \"" + env.get("DISPLAY").value_or("") +
         "\" (is DISPLAY set and the XRandR and XTest extensions present?)");
    return kExitNoDisplay;
  }
  if (auto missing = gst::GstPeerConnectionFactory::missingElements(); !missing.empty()) {
    std::string list;
    for (const auto& m : missing) list += (list.empty() ? "" : ", ") + m;
    fail("missing GStreamer elements: " + list + " (install the GStreamer plugin packages)");
    return kExitNoMediaStack;
  }

  SerialQueue strand("session");
  SerialQueue background("background");
  ThreadExecutorFactory queues;
  gst::GstPeerConnectionFactory factory(strand);
  BeastWebSocketFactory websockets;
  X11ScreenCapturerFactory capturers(queues);

  HostPorts ports{strand,     queues,     background, systemClock(), env,        appInfo, secureRandom(),
                  factory,    websockets, *screens,   *inputSink,    capturers, args};

  HostAppDelegate delegate(
      {[&] { return resolveRoomId(appInfo, env, args, machine, secureRandom()); },
       [&](const std::string& room) {
         std::shared_ptr<Host> host;
         runOn(strand, [&] { host = Host::create(room, ports); });
         return host;
       }},
      appInfo);
  delegate.applicationDidFinishLaunching();

  int sig = 0;
  sigwait(&stopSignals, &sig);
  logLine("[app] stopping on signal " + std::to_string(sig));
  if (auto host = delegate.host()) {
    std::promise<void> done;
    strand.post([&] {
      host->shutdown();
      done.set_value();
    });
    done.get_future().wait_for(std::chrono::seconds(2));
  }
  // Like a quit from the menu: the session is closed, the rest ends with the process.
  std::fflush(nullptr);
  _exit(0);
}

}  // namespace vq
