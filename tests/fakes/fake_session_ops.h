#pragma once

// A SessionOps that records every call by name, with its arguments, so that a
// component can be tested alone. `onCall` lets a test give a call an effect
// (for example, make makeOffer drive a real PeerSession).

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "session/session_ops.h"

namespace vq::testing {

class FakeSessionOps : public SessionOps {
public:
  struct VideoParams {
    std::optional<int64_t> maxBitrateKbps, fps, width, height;
    bool operator==(const VideoParams&) const = default;
  };

  // Every call, by name, in order ("makeOffer", "sendDisplayInfo", ...).
  std::vector<std::string> calls;
  // Arguments, in call order, per operation.
  std::vector<std::string> qualityPresets;
  std::vector<VideoParams> videoParams;
  std::vector<int64_t> displaySwitches;
  std::vector<std::string> permissions;
  std::vector<std::shared_ptr<webrtc::DataChannel>> displayInfoChannels;
  std::vector<std::shared_ptr<webrtc::DataChannel>> hostStatsChannels;
  // Runs after a call has been recorded, with its name.
  std::function<void(const std::string&)> onCall;

  int count(const std::string& name) const { return static_cast<int>(std::count(calls.begin(), calls.end(), name)); }
  void clear() {
    calls.clear();
    qualityPresets.clear();
    videoParams.clear();
    displaySwitches.clear();
    permissions.clear();
    displayInfoChannels.clear();
    hostStatsChannels.clear();
  }

  void makeOffer() override { record("makeOffer"); }
  void createOrRefreshDataChannels() override { record("createOrRefreshDataChannels"); }
  void sendDisplayInfo(const std::shared_ptr<webrtc::DataChannel>& channel) override {
    displayInfoChannels.push_back(channel);
    record("sendDisplayInfo");
  }
  void startVideoSource() override { record("startVideoSource"); }
  void startSharing() override { record("startSharing"); }
  void stopSharing() override { record("stopSharing"); }
  void applyQualityPreset(const std::string& preset) override {
    qualityPresets.push_back(preset);
    record("applyQualityPreset");
  }
  void applyVideoParams(std::optional<int64_t> maxBitrateKbps, std::optional<int64_t> fps, std::optional<int64_t> width,
                        std::optional<int64_t> height) override {
    videoParams.push_back(VideoParams{maxBitrateKbps, fps, width, height});
    record("applyVideoParams");
  }
  void switchDisplay(int64_t index) override {
    displaySwitches.push_back(index);
    record("switchDisplay");
  }
  void notifyClientPermission(const std::string& kind) override {
    permissions.push_back(kind);
    record("notifyClientPermission");
  }
  void notifyControlState() override { record("notifyControlState"); }
  void sendHostStats(const std::shared_ptr<webrtc::DataChannel>& channel) override {
    hostStatsChannels.push_back(channel);
    record("sendHostStats");
  }
  void startCursorMonitoring() override { record("startCursorMonitoring"); }
  void stopCursorMonitoring() override { record("stopCursorMonitoring"); }
  void refreshStatusBar() override { record("refreshStatusBar"); }

private:
  void record(const std::string& name) {
    calls.push_back(name);
    if (onCall) onCall(name);
  }
};

}  // namespace vq::testing
