#include "video/quality.h"

#include <limits>

#include "base/log.h"
#include "video/dummy_video_source.h"
#include "video/screen_video_source.h"

namespace vq {

namespace {

constexpr const char* kTrackId = "video0";

// Reads the sender's parameters, makes sure there is an encoding, lets `edit`
// change every encoding and writes them back.
template <typename Edit>
void editEncodings(webrtc::RtpSender& sender, Edit edit) {
  webrtc::RtpParameters parameters = sender.parameters();
  if (parameters.encodings.empty()) parameters.encodings.emplace_back();
  for (auto& encoding : parameters.encodings) edit(encoding);
  sender.setParameters(parameters);
}

std::string changedLine(int64_t w, int64_t h, int64_t fps, int64_t kbps, const std::string& preset) {
  return "[quality] changed → " + std::to_string(w) + "x" + std::to_string(h) + "@" + std::to_string(fps) +
         " kbps=" + std::to_string(kbps) + " preset=" + preset;
}

}  // namespace

Quality::Quality(SessionState& state, SessionOps& ops, HostPorts& ports, Sharing& sharing)
    : state_(state), ops_(ops), ports_(ports), sharing_(sharing) {}

std::string Quality::pickAutoPreset() const {
  const std::vector<ScreenInfo> screens = ports_.screens.screens();
  if (screens.empty()) return autoPresetForHeight(std::nullopt);
  return autoPresetForHeight(screens.front().frame.height);
}

std::optional<Rect> Quality::sharedDisplayBounds() const {
  const std::vector<ScreenInfo> screens = ports_.screens.screens();
  if (screens.empty()) return std::nullopt;
  const int64_t last = static_cast<int64_t>(screens.size()) - 1;
  const auto i = static_cast<std::size_t>(std::min(std::max<int64_t>(state_.displayIndexUsed, 0), last));
  if (!screens[i].displayId) return std::nullopt;
  return ports_.screens.displayBounds(*screens[i].displayId);
}

VideoTarget Quality::nativeTarget() const {
  if (!state_.useScreenSource) return kNativeFallback;
  const auto bounds = sharedDisplayBounds();
  if (!bounds) return kNativeFallback;
  const auto bucket = nativeBucket(bounds->width, bounds->height);
  if (!bucket) return kNativeFallback;
  logLine("[quality] native bucket → " + std::to_string(bucket->width) + "x" + std::to_string(bucket->height) +
          "@" + std::to_string(bucket->fps) + " kbps≈" + std::to_string(bucket->maxKbps));
  return *bucket;
}

std::string Quality::contentHintFor(const std::string& presetName) const {
  return keepsResolution(presetName) ? "detail" : sharing_.configuredContentHint();
}

void Quality::applyDegradation(webrtc::RtpSender& sender, const std::string& presetName) {
  if (keepsResolution(presetName)) {
    sharing_.setMaintainResolutionStrong(sender);
  } else {
    sharing_.setMaintainResolution(sender);
  }
}

void Quality::applyPresetRule(webrtc::RtpSender& sender, const std::string& presetName) {
  applyDegradation(sender, presetName);
  auto track = sender.track();
  if (track && track->isVideo()) sharing_.setContentHint(*track, contentHintFor(presetName));
}

void Quality::applyQualityPreset(const std::string& requested) {
  VQ_DCHECK_ON(ports_.strand);
  const std::string preset = requested == "auto" ? pickAutoPreset() : requested;
  const QualityPreset& row = qualityPreset(preset);
  VideoTarget target = row.fromDisplay ? nativeTarget() : VideoTarget{row.width, row.height, row.maxKbps, row.fps};
  if (row.prefersVp8) state_.preferredCodecName = "vp8";

  if (state_.useScreenSource) {
    if (auto bounds = sharedDisplayBounds(); bounds && bounds->height > 0) {
      target.width = aspectWidth(bounds->width / bounds->height, target.height);
      target.height = roundDownTo16(target.height);
    }
  }
  target.width = roundDownTo16(target.width);
  target.height = roundDownTo16(target.height);

  if (state_.pc) {
    for (const auto& sender : state_.pc->senders()) {
      if (!sender) continue;
      editEncodings(*sender, [&](webrtc::RtpEncoding& encoding) {
        encoding.maxBitrateBps = target.maxKbps * 1000;
        encoding.maxFramerate = target.fps;
        encoding.scaleResolutionDownBy = 1.0;
      });
      applyPresetRule(*sender, preset);
    }
  }

  const bool changed = preset != state_.currentQualityPreset || target.maxKbps != state_.lastMaxBitrateKbps ||
                       target.fps != state_.lastTargetFps || target.width != state_.lastTargetW ||
                       target.height != state_.lastTargetH;
  state_.currentQualityPreset = preset;
  state_.lastMaxBitrateKbps = target.maxKbps;
  state_.lastTargetFps = target.fps;
  state_.lastTargetW = target.width;
  state_.lastTargetH = target.height;
  if (changed) {
    logLine(changedLine(target.width, target.height, target.fps, target.maxKbps, preset));
    ops_.refreshStatusBar();
  }

  if (screenFeedsTrack()) {
    reconfigureScreen(target.width, target.height, target.fps);
  } else {
    restartIdleSource(target.fps, target.width, target.height, true);
  }
}

// While a share is starting the screen source already carries the track, though
// useScreenSource is not yet set: a new idle source must not take its place.
bool Quality::screenFeedsTrack() const { return state_.useScreenSource || state_.screenSource != nullptr; }

void Quality::applyVideoParams(std::optional<int64_t> maxBitrateKbps, std::optional<int64_t> fps,
                               std::optional<int64_t> width, std::optional<int64_t> height) {
  VQ_DCHECK_ON(ports_.strand);
  if (!maxBitrateKbps && !fps && (!width || !height)) return;

  // Values from the viewer: a request with a non-positive value, or one whose
  // arithmetic would overflow, is dropped as a whole.
  const auto ignore = [](const std::string& why) { logLine("[quality] video_params ignored: " + why); };
  for (const auto& [name, value] : {std::pair{"maxBitrateKbps", maxBitrateKbps}, std::pair{"fps", fps},
                                    std::pair{"width", width}, std::pair{"height", height}}) {
    if (value && *value <= 0) return ignore(std::string(name) + "=" + std::to_string(*value) + " is not positive");
  }
  if (maxBitrateKbps && *maxBitrateKbps > std::numeric_limits<int64_t>::max() / 1000) {
    return ignore("maxBitrateKbps=" + std::to_string(*maxBitrateKbps) + " is too large");
  }
  const int64_t w = width.value_or(state_.lastTargetW);
  const int64_t h = height.value_or(state_.lastTargetH);
  const int64_t f = fps.value_or(state_.lastTargetFps);
  const std::optional<int64_t> derivedKbps = autoBitrateKbps(w, h, f);
  if (!derivedKbps) {
    return ignore(std::to_string(w) + "x" + std::to_string(h) + "@" + std::to_string(f) + " is too large");
  }

  const bool hadSender = state_.videoSender != nullptr;
  const int64_t beforeKbps = state_.lastMaxBitrateKbps, beforeFps = state_.lastTargetFps,
                beforeW = state_.lastTargetW, beforeH = state_.lastTargetH;

  const bool setBitrate = maxBitrateKbps || fps;
  const int64_t kbps = maxBitrateKbps ? *maxBitrateKbps : *derivedKbps;
  if (setBitrate && state_.videoSender) {
    auto& sender = *state_.videoSender;
    editEncodings(sender, [&](webrtc::RtpEncoding& encoding) { encoding.maxBitrateBps = kbps * 1000; });
    applyPresetRule(sender, state_.currentQualityPreset);
    state_.lastMaxBitrateKbps = kbps;
  }
  if (fps && state_.videoSender) {
    auto& sender = *state_.videoSender;
    editEncodings(sender, [&](webrtc::RtpEncoding& encoding) { encoding.maxFramerate = *fps; });
    applyPresetRule(sender, state_.currentQualityPreset);
    state_.lastTargetFps = *fps;
  }

  if (!width || !height) {
    if (!hadSender) return;
    ops_.makeOffer();
    if (beforeKbps != state_.lastMaxBitrateKbps || beforeFps != state_.lastTargetFps ||
        beforeW != state_.lastTargetW || beforeH != state_.lastTargetH) {
      logLine(changedLine(state_.lastTargetW, state_.lastTargetH, state_.lastTargetFps, state_.lastMaxBitrateKbps,
                          state_.currentQualityPreset));
      ops_.refreshStatusBar();
    }
    return;
  }

  const int64_t resizeFps = fps.value_or(60);
  if (screenFeedsTrack()) {
    reconfigureScreen(*width, *height, resizeFps);
  } else {
    restartIdleSource(resizeFps, *width, *height, false);
  }
  state_.lastTargetW = *width;
  state_.lastTargetH = *height;
  if (fps) state_.lastTargetFps = *fps;
}

void Quality::restartIdleSource(int64_t fps, int64_t width, int64_t height, bool withHint) {
  auto idle = sharing_.makeIdleSource(fps, width, height);
  auto track = ports_.factory.createVideoTrack(idle->source(), kTrackId);
  sharing_.replaceIdleSource(idle);
  idle->start();
  if (!state_.videoSender) {
    ops_.makeOffer();
    return;
  }
  state_.videoSender->replaceTrack(track);
  applyDegradation(*state_.videoSender, state_.currentQualityPreset);
  if (withHint && track) sharing_.setContentHint(*track, contentHintFor(state_.currentQualityPreset));
  ops_.makeOffer();
}

void Quality::reconfigureScreen(int64_t width, int64_t height, int64_t fps) {
  std::weak_ptr<void> alive = sharing_.aliveToken();
  ports_.strand.post([this, alive, width, height, fps] {
    if (alive.expired()) return;
    auto offer = [this, alive] {
      if (!alive.expired()) ops_.makeOffer();
    };
    if (state_.screenSource) {
      state_.screenSource->reconfigure(width, height, fps, std::move(offer));
    } else {
      offer();
    }
  });
}

}  // namespace vq
