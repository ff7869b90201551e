#include "services/host_stats.h"

#include <utility>

namespace vq {

HostStats::HostStats(SessionState& state, std::function<int64_t()> lastCaptureNs)
    : state_(state), lastCaptureNs_(std::move(lastCaptureNs)) {}

Json HostStats::buildHostStats() const {
  return Json{{"type", "host_stats"},
              {"preset", state_.currentQualityPreset},
              {"width", state_.lastTargetW},
              {"height", state_.lastTargetH},
              {"fps", state_.lastTargetFps},
              {"maxKbps", state_.lastMaxBitrateKbps},
              {"capture", state_.useScreenSource ? "screen" : "dummy"},
              {"displayIndex", state_.displayIndexUsed},
              {"lastCaptureNs", lastCaptureNs_ ? lastCaptureNs_() : int64_t{0}},
              {"room", state_.roomId},
              {"demo", state_.roomId == "demo"},
              {"sys", Json::object()}};
}

void HostStats::sendHostStats(const std::shared_ptr<webrtc::DataChannel>& channel) {
  if (!channel) return;
  if (auto text = toCompactJson(buildHostStats())) channel->send(webrtc::DataBuffer{*text, false});
}

}  // namespace vq
