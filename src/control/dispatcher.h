#pragma once

#include <memory>
#include <string>

#include "control/control_services.h"
#include "input/input_injector.h"
#include "platform/webrtc.h"
#include "session/host_ports.h"
#include "session/session_ops.h"
#include "session/session_state.h"

namespace vq {

// Decodes and routes every data-channel message, applies the gates, answers the
// requests it handles itself and owns the authorization state. Strand-confined.
// The services it routes to (clipboard, cursor, files, commands, diagnostics)
// are reached through ports that their own components fill in.
class ControlDispatcher {
public:
  ControlDispatcher(SessionState& state, SessionOps& ops, HostPorts& ports, InputInjector& input);
  ~ControlDispatcher();

  // Draws the PIN, or takes CONTROL_TOKEN (locked). Called once by the Host.
  void initPIN();

  void onDataChannelMessage(const std::shared_ptr<webrtc::DataChannel>& channel,
                            const webrtc::DataBuffer& buffer);
  // The Host created a new peer connection: the failed-auth count of the
  // previous connection is forgotten (the process-wide one is kept).
  void onPeerConnectionReplaced();

  void regeneratePIN();
  void setAllowRemoteControl(bool allowed);
  void setFileReceiveAllowed(bool allowed);
  void notifyControlState();
  void notifyClientPermission(const std::string& kind);

  // The services requests are handed to; null members keep the stand-ins that
  // do nothing (null_services.h).
  void setServices(ControlServices services);

  struct Impl;

private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vq
