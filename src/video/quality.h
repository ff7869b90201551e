#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "session/host_ports.h"
#include "session/session_ops.h"
#include "session/session_state.h"
#include "video/sharing.h"

namespace vq {

// Quality presets and explicit video parameters. Strand-confined.
class Quality {
public:
  Quality(SessionState& state, SessionOps& ops, HostPorts& ports, Sharing& sharing);

  void applyQualityPreset(const std::string& preset);
  void applyVideoParams(std::optional<int64_t> maxBitrateKbps, std::optional<int64_t> fps,
                        std::optional<int64_t> width, std::optional<int64_t> height);
  std::string pickAutoPreset() const;

private:
  SessionState& state_;
  SessionOps& ops_;
  HostPorts& ports_;
  Sharing& sharing_;
};

}  // namespace vq
