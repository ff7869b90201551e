#include "video/sharing.h"

#include <algorithm>

#include "base/log.h"
#include "platform/screen_capturer.h"
#include "video/presets.h"
#include "video/screen_video_source.h"

namespace vq {

namespace {

constexpr const char* kTrackId = "video0";

std::string asciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

Sharing::Sharing(SessionState& state, SessionOps& ops, HostPorts& ports, InputInjector& input)
    : state_(state), ops_(ops), ports_(ports), input_(input) {}

Sharing::~Sharing() = default;

Sharing::Requested Sharing::requestedVideo() const {
  return Requested{ports_.env.integer("FPS").value_or(60), ports_.env.integer("WIDTH").value_or(1280),
                   ports_.env.integer("HEIGHT").value_or(720)};
}

std::string Sharing::configuredContentHint() const { return contentHintFromConfig(ports_.env.get("CONTENT_HINT")); }

std::pair<int64_t, int64_t> Sharing::fittedIdleSize(const Requested& requested) const {
  const auto [dw, dh] = primaryDisplayPixelSize(state_.displayIndexUsed);
  const PixelSize fitted = fitToDisplay({requested.width, requested.height}, {dw, dh});
  return {fitted.width, fitted.height};
}

std::shared_ptr<DummyVideoSource> Sharing::makeIdleSource(int64_t fps, int64_t width, int64_t height) {
  return DummyVideoSource::create(
      DummyVideoSource::Deps{ports_.factory, ports_.queues, ports_.background, ports_.clock, ports_.env}, fps, width,
      height);
}

void Sharing::replaceIdleSource(std::shared_ptr<DummyVideoSource> next) {
  if (state_.dummy) state_.dummy->stop();
  state_.dummy = std::move(next);
}

void Sharing::startVideoSource() {
  VQ_DCHECK_ON(ports_.strand);
  const Requested requested = requestedVideo();
  state_.useScreenSource = false;
  state_.displayIndexUsed = std::max<int64_t>(ports_.env.integer("DISPLAY_INDEX").value_or(0), 0);
  if (auto map = ports_.env.get("INPUT_MAP")) input_.setMappingMode(asciiLower(*map) != "pixels");
  if (auto origin = ports_.env.get("INPUT_ORIGIN")) input_.setOrigin(asciiLower(*origin) != "bottom");

  const auto [w, h] = fittedIdleSize(requested);
  replaceIdleSource(makeIdleSource(requested.fps, w, h));
  auto track = ports_.factory.createVideoTrack(state_.dummy->source(), kTrackId);

  if (state_.pc && track) {
    auto transceiver = state_.pc->addSendOnlyTransceiver(track);
    if (auto sender = transceiver ? transceiver->sender() : nullptr) {
      state_.videoSender = sender;
      webrtc::RtpParameters parameters = sender->parameters();
      for (auto& encoding : parameters.encodings) encoding.maxFramerate = requested.fps;
      sender->setParameters(parameters);
      setMaintainResolution(*sender);
    }
  }
  if (ports_.env.equals("SHARE_IDLE_VIDEO", "1")) state_.dummy->start();
  if (track) setContentHint(*track, configuredContentHint());
}

void Sharing::startSharing(bool reattach) {
  VQ_DCHECK_ON(ports_.strand);
  if (state_.sharingEnabled && !reattach) return;
  state_.sharingEnabled = true;
  const Requested requested = requestedVideo();

  // A share re-attached to a rebuilt peer replaces a source that may still be
  // capturing: stop it, so that only one capture runs.
  if (state_.screenSource) state_.screenSource->stopCapture();

  std::weak_ptr<void> alive = alive_;
  auto onPermission = [this, alive](const std::string& kind) {
    if (!alive.expired()) ops_.notifyClientPermission(kind);
  };
  auto source = ScreenVideoSource::create(
      ScreenVideoSource::Deps{ports_.factory, ports_.capturers, ports_.screens, ports_.strand, ports_.clock},
      requested.width, requested.height, requested.fps, state_.displayIndexUsed, std::move(onPermission));
  state_.screenSource = source;
  auto track = ports_.factory.createVideoTrack(source->source(), kTrackId);
  input_.setTargetScreen(state_.displayIndexUsed);
  if (state_.videoSender) state_.videoSender->replaceTrack(track);

  std::weak_ptr<ScreenVideoSource> started = source;
  source->start([this, alive, started] {
    if (alive.expired()) {
      logLine("[share] started screen capture");
      return;
    }
    // Sharing was stopped, or the share re-attached, while this start ran: the
    // newer state stays as it is.
    auto current = started.lock();
    if (!current || current != state_.screenSource) return;
    state_.useScreenSource = true;
    logLine("[share] started screen capture");
    ops_.makeOffer();
  });
  ops_.refreshStatusBar();
}

void Sharing::stopSharing() {
  VQ_DCHECK_ON(ports_.strand);
  if (!state_.sharingEnabled) return;
  state_.sharingEnabled = false;
  const Requested requested = requestedVideo();
  if (state_.screenSource) {
    state_.screenSource->stopCapture();
    state_.screenSource.reset();
  }
  const auto [w, h] = fittedIdleSize(requested);
  auto idle = makeIdleSource(requested.fps, w, h);
  auto track = ports_.factory.createVideoTrack(idle->source(), kTrackId);
  replaceIdleSource(idle);
  if (ports_.env.equals("SHARE_IDLE_VIDEO", "1")) state_.dummy->start();
  if (state_.videoSender) state_.videoSender->replaceTrack(track);
  state_.useScreenSource = false;
  logLine("[share] stopped screen capture");
  ops_.makeOffer();
  ops_.refreshStatusBar();
}

void Sharing::switchDisplay(int64_t index) {
  VQ_DCHECK_ON(ports_.strand);
  // The dispatcher has already set displayIndexUsed and the input's target.
  index = std::max<int64_t>(index, 0);
  // A share that is still starting already captures: it moves to the new display too.
  if (!state_.useScreenSource && !state_.screenSource) {
    if (state_.controlDC) ops_.sendDisplayInfo(state_.controlDC);
    return;
  }
  std::weak_ptr<void> alive = alive_;
  ports_.strand.post([this, alive, index] {
    if (alive.expired()) return;
    auto finish = [this, alive] {
      if (alive.expired()) return;
      ops_.applyQualityPreset(state_.currentQualityPreset);
      if (state_.controlDC) ops_.sendDisplayInfo(state_.controlDC);
    };
    if (auto source = state_.screenSource) {
      source->stopCapture();
      source->setDisplayIndex(index);
      source->start(std::move(finish));
    } else {
      finish();
    }
  });
}

std::pair<int64_t, int64_t> Sharing::primaryDisplayPixelSize(int64_t index) const {
  constexpr std::pair<int64_t, int64_t> kUnknown{1280, 720};
  const std::vector<ScreenInfo> screens = ports_.screens.screens();
  if (screens.empty()) return kUnknown;
  const std::size_t i =
      index < 0 || index >= static_cast<int64_t>(screens.size()) ? 0 : static_cast<std::size_t>(index);
  if (!screens[i].displayId) return kUnknown;
  const auto bounds = ports_.screens.displayBounds(*screens[i].displayId);
  if (!bounds) return kUnknown;
  return {truncateToInt(bounds->width), truncateToInt(bounds->height)};
}

void Sharing::setContentHint(webrtc::VideoTrack& track, const std::string& hint) {
  if (!track.supportsContentHint()) return;
  const std::string value = hint == "detail" ? "detail" : "motion";
  track.setContentHint(value);
  logLine("[quality] contentHint=" + value);
}

void Sharing::setDegradation(webrtc::RtpSender& sender, webrtc::DegradationPreference preference) {
  webrtc::RtpParameters parameters = sender.parameters();
  if (!parameters.supportsDegradationPreference) return;
  parameters.degradationPreference = preference;
  if (!sender.setParameters(parameters)) return;
  logLine(preference == webrtc::DegradationPreference::MaintainResolution
              ? "[quality] degradationPreference=maintain-resolution"
              : "[quality] degradationPreference=maintain-framerate");
}

void Sharing::setMaintainResolution(webrtc::RtpSender& sender) {
  setDegradation(sender, webrtc::DegradationPreference::MaintainFramerate);
}

void Sharing::setMaintainResolutionStrong(webrtc::RtpSender& sender) {
  setDegradation(sender, webrtc::DegradationPreference::MaintainResolution);
}

}  // namespace vq
