#pragma once

#include <functional>
#include <memory>

#include "base/executor.h"

namespace vq {

// A one-shot or repeating timer whose handler runs on a given executor.
// Repeating timers keep their schedule: the n-th firing is due at
// first + n * interval, however long the handlers take; firings that are already
// missed when the handler returns are skipped, never bunched up.
// cancel() (or destruction) on the timer's executor guarantees the handler is
// not started afterwards; from another thread, a firing already under way may
// still complete.
class Timer {
public:
  using Handler = std::function<void()>;

  static std::unique_ptr<Timer> oneShot(Executor& executor, MonoNs delay, Handler handler);
  static std::unique_ptr<Timer> repeating(Executor& executor, MonoNs firstDelay, MonoNs interval,
                                          Handler handler);

  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  ~Timer();

  void cancel();
  bool cancelled() const;
  // How many times the handler has started.
  long firings() const;

  struct State;

private:
  explicit Timer(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace vq
