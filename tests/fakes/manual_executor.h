#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/executor.h"

namespace vq::testing {

// A clock that moves only when told. Wall time starts at 2026-01-01 00:00 UTC
// unless set.
class ManualClock final : public Clock {
public:
  double wallMsExact() const override;
  int64_t wallNs() const override;
  MonoNs monotonic() const override { return mono_; }

  void advance(MonoNs delta);
  void setWallNs(int64_t wallNs);

private:
  MonoNs mono_{std::chrono::seconds(1000)};
  int64_t wallOffsetNs_ = 1767225600LL * 1'000'000'000LL - std::chrono::nanoseconds(std::chrono::seconds(1000)).count();
};

// A serial executor that runs tasks only when the test says so, on the test's
// thread, with time taken from a ManualClock. Queues made by ManualExecutorFactory
// share one ManualExecutor, so one runUntilIdle()/advance() drives everything.
class ManualExecutor final : public Executor {
public:
  explicit ManualExecutor(ManualClock& clock) : clock_(clock) {}

  void post(Task task) override;
  void postAt(MonoNs deadline, Task task) override;
  MonoNs now() const override { return clock_.monotonic(); }
  bool isCurrent() const override { return running_ > 0; }

  // Runs every task that is due now, including tasks those tasks post for now.
  // Returns the number run.
  int runUntilIdle();
  // Moves the clock forward by `delta`, stopping at every deadline on the way to
  // run what is due then, and finally runs what is due at the end.
  void advance(MonoNs delta);
  // Tasks waiting (due or not).
  std::size_t pending() const { return tasks_.size(); }

  ManualClock& clock() { return clock_; }

private:
  struct Key {
    MonoNs at;
    uint64_t seq;
    bool operator<(const Key& o) const { return at != o.at ? at < o.at : seq < o.seq; }
  };
  ManualClock& clock_;
  std::map<Key, Task> tasks_;
  uint64_t seq_ = 0;
  int running_ = 0;
};

class ManualExecutorFactory final : public ExecutorFactory {
public:
  explicit ManualExecutorFactory(ManualExecutor& executor) : executor_(executor) {}
  std::shared_ptr<Executor> createSerialQueue(const std::string& name) override;
  const std::vector<std::string>& created() const { return created_; }

private:
  ManualExecutor& executor_;
  std::vector<std::string> created_;
};

}  // namespace vq::testing
