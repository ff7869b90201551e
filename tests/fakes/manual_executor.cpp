#include "fakes/manual_executor.h"

namespace vq::testing {

double ManualClock::wallMsExact() const { return static_cast<double>(wallNs()) / 1e6; }

int64_t ManualClock::wallNs() const { return wallOffsetNs_ + mono_.count(); }

void ManualClock::advance(MonoNs delta) { mono_ += delta; }

void ManualClock::setWallNs(int64_t wallNs) { wallOffsetNs_ = wallNs - mono_.count(); }

void ManualExecutor::post(Task task) { postAt(clock_.monotonic(), std::move(task)); }

void ManualExecutor::postAt(MonoNs deadline, Task task) {
  tasks_.emplace(Key{deadline, seq_++}, std::move(task));
}

int ManualExecutor::runUntilIdle() {
  int ran = 0;
  while (!tasks_.empty() && tasks_.begin()->first.at <= clock_.monotonic()) {
    auto it = tasks_.begin();
    Task task = std::move(it->second);
    tasks_.erase(it);
    ++running_;
    task();
    --running_;
    ++ran;
  }
  return ran;
}

void ManualExecutor::advance(MonoNs delta) {
  const MonoNs end = clock_.monotonic() + delta;
  runUntilIdle();
  while (!tasks_.empty() && tasks_.begin()->first.at <= end) {
    MonoNs next = tasks_.begin()->first.at;
    if (next > clock_.monotonic()) clock_.advance(next - clock_.monotonic());
    runUntilIdle();
  }
  if (end > clock_.monotonic()) clock_.advance(end - clock_.monotonic());
  runUntilIdle();
}

namespace {

// A named view of the shared ManualExecutor.
class ManualQueue final : public Executor {
public:
  explicit ManualQueue(ManualExecutor& executor) : executor_(executor) {}
  void post(Task task) override { executor_.post(std::move(task)); }
  void postAt(MonoNs deadline, Task task) override { executor_.postAt(deadline, std::move(task)); }
  MonoNs now() const override { return executor_.now(); }
  bool isCurrent() const override { return executor_.isCurrent(); }

private:
  ManualExecutor& executor_;
};

}  // namespace

std::shared_ptr<Executor> ManualExecutorFactory::createSerialQueue(const std::string& name) {
  created_.push_back(name);
  return std::make_shared<ManualQueue>(executor_);
}

}  // namespace vq::testing
