#include "signalling/signaler.h"

#include <algorithm>
#include <charconv>
#include <chrono>

#include "base/log.h"
#include "base/timer.h"
#include "platform/websocket.h"
#include "signalling/signaling_url.h"

namespace vq {

namespace {
constexpr double kFirstBackoffSeconds = 0.5;
constexpr double kMaxBackoffSeconds = 10.0;
}  // namespace

std::string formatSeconds(double seconds) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, seconds);
  if (ec != std::errc()) return "0.0";
  std::string text(buf, end);
  // Integral values come out as "10"; non-finite ones are left alone.
  if (text.find_first_not_of("-0123456789") == std::string::npos) text += ".0";
  return text;
}

class Signaler::Impl final : public WebSocketDelegate, public std::enable_shared_from_this<Impl> {
public:
  Impl(Signaler& owner, std::string room, Deps deps)
      : owner_(owner), room_(std::move(room)), deps_(std::move(deps)) {}

  void start() {
    auto resolved = resolveSignalingUrl(deps_.appInfo, deps_.env, deps_.args);
    if (resolved.isOk()) {
      url_ = resolved.value();
    } else {
      logLine("[ws] " + resolved.error() + "; using " + std::string(kDefaultSignalingUrl));
      url_ = std::string(kDefaultSignalingUrl);
    }
    logLine("[ws] signaling url: " + url_);
    connect();
  }

  void connect() {
    VQ_DCHECK_ON(deps_.strand);
    // The previous connection, if any, is simply dropped (which closes it).
    task_.reset();
    receiving_ = true;
    task_ = deps_.sockets.connect(url_, *this, deps_.strand);

    Json join = {{"type", "join"}, {"room", room_}, {"role", "host"}};
    if (auto token = deps_.env.nonEmpty("SIGNAL_TOKEN")) join["token"] = *token;
    if (auto text = toCompactJson(join)) sendText(std::move(*text));

    if (owner_.onOpen) owner_.onOpen();
  }

  void sendText(std::string text) {
    VQ_DCHECK_ON(deps_.strand);
    if (!task_) return;
    task_->sendText(std::move(text));
  }

  void sendFromAnyThread(std::string text) {
    if (deps_.strand.isCurrent()) {
      sendText(std::move(text));
      return;
    }
    std::weak_ptr<Impl> weak = weak_from_this();
    deps_.strand.post([weak, text = std::move(text)]() mutable {
      if (auto self = weak.lock()) self->sendText(std::move(text));
    });
  }

  void scheduleReconnect() {
    VQ_DCHECK_ON(deps_.strand);
    double delay = std::min(backoff_, kMaxBackoffSeconds);
    backoff_ = std::min(backoff_ * 2, kMaxBackoffSeconds);
    logLine("[ws] reconnect in " + formatSeconds(delay) + "s");

    std::weak_ptr<Impl> weak = weak_from_this();
    Executor& strand = deps_.strand;
    auto delayNs = std::chrono::duration_cast<MonoNs>(std::chrono::duration<double>(delay));
    // The handler only hops to the strand; the Signaler is touched there alone.
    reconnectTimer_ = Timer::oneShot(deps_.timers, delayNs, [weak, &strand] {
      strand.post([weak] {
        if (auto self = weak.lock()) self->connect();
      });
    });
  }

  // WebSocketDelegate (on the strand).
  void onTextFrame(std::string text) override {
    if (!receiving_) return;
    auto message = parseJsonObject(text);
    if (message && owner_.onMessage) owner_.onMessage(*message);
  }

  void onBinaryFrame(std::string) override {}

  void onReceiveError(std::string error) override {
    if (!receiving_) return;
    receiving_ = false;
    logLine("[ws] recv error: " + error);
    scheduleReconnect();
  }

  void onSendError(std::string error) override { logLine("[ws] send error: " + error); }

  Signaler& owner_;
  const std::string room_;
  Deps deps_;
  std::string url_;
  std::unique_ptr<WebSocketConnection> task_;
  bool receiving_ = false;
  double backoff_ = kFirstBackoffSeconds;
  std::unique_ptr<Timer> reconnectTimer_;
};

Signaler::Signaler(std::string room, Deps deps)
    : impl_(std::make_shared<Impl>(*this, std::move(room), std::move(deps))) {
  impl_->start();
}

Signaler::~Signaler() {
  // Stop the timer and drop the connection before the callbacks go away.
  impl_->reconnectTimer_.reset();
  impl_->task_.reset();
}

void Signaler::send(const Json& message) {
  auto text = toCompactJson(message);
  if (!text) return;
  impl_->sendFromAnyThread(std::move(*text));
}

const std::string& Signaler::url() const { return impl_->url_; }
const std::string& Signaler::room() const { return impl_->room_; }
double Signaler::backoff() const { return impl_->backoff_; }

}  // namespace vq
