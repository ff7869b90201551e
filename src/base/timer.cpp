#include "base/timer.h"

#include <atomic>
#include <mutex>

namespace vq {

struct Timer::State {
  Executor* executor = nullptr;
  Handler handler;
  MonoNs interval{0};
  bool repeating = false;
  std::atomic<bool> cancelled{false};
  std::atomic<long> firings{0};
  std::mutex handlerMutex;  // guards `handler` against cancel() from another thread
};

namespace {

void schedule(const std::shared_ptr<Timer::State>& state, MonoNs deadline);

void fire(const std::shared_ptr<Timer::State>& state, MonoNs deadline) {
  if (state->cancelled.load()) return;
  Timer::Handler handler;
  {
    std::lock_guard lock(state->handlerMutex);
    handler = state->handler;
  }
  if (!handler) return;
  state->firings.fetch_add(1);
  handler();
  if (!state->repeating || state->cancelled.load()) return;
  // Keep the schedule: the next firing is due one interval after this one was
  // due. Firings already missed are skipped rather than run back to back.
  MonoNs next = deadline + state->interval;
  MonoNs now = state->executor->now();
  if (next <= now && state->interval.count() > 0) {
    auto missed = (now - next) / state->interval + 1;
    next += state->interval * missed;
  }
  schedule(state, next);
}

void schedule(const std::shared_ptr<Timer::State>& state, MonoNs deadline) {
  std::weak_ptr<Timer::State> weak = state;
  state->executor->postAt(deadline, [weak, deadline] {
    if (auto s = weak.lock()) fire(s, deadline);
  });
}

}  // namespace

Timer::Timer(std::shared_ptr<State> state) : state_(std::move(state)) {}

Timer::~Timer() { cancel(); }

std::unique_ptr<Timer> Timer::oneShot(Executor& executor, MonoNs delay, Handler handler) {
  auto state = std::make_shared<State>();
  state->executor = &executor;
  state->handler = std::move(handler);
  std::unique_ptr<Timer> timer(new Timer(state));
  schedule(state, executor.now() + delay);
  return timer;
}

std::unique_ptr<Timer> Timer::repeating(Executor& executor, MonoNs firstDelay, MonoNs interval,
                                        Handler handler) {
  auto state = std::make_shared<State>();
  state->executor = &executor;
  state->handler = std::move(handler);
  state->interval = interval;
  state->repeating = true;
  std::unique_ptr<Timer> timer(new Timer(state));
  schedule(state, executor.now() + firstDelay);
  return timer;
}

void Timer::cancel() {
  if (!state_) return;
  state_->cancelled.store(true);
  Handler old;
  {
    std::lock_guard lock(state_->handlerMutex);
    old = std::move(state_->handler);
    state_->handler = nullptr;
  }
}

bool Timer::cancelled() const { return state_->cancelled.load(); }

long Timer::firings() const { return state_->firings.load(); }

}  // namespace vq
