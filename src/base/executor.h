#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace vq {

// Monotonic time in nanoseconds since an arbitrary origin (the executor's clock).
using MonoNs = std::chrono::nanoseconds;

// A place where tasks run one at a time, in order. Implementations: SerialQueue
// (a named thread) and, in tests, ManualExecutor (runs on demand, virtual clock).
class Executor {
public:
  using Task = std::function<void()>;

  Executor() = default;
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;
  virtual ~Executor() = default;

  // Runs `task` as soon as possible, after the tasks already posted. Any thread.
  virtual void post(Task task) = 0;
  // Runs `task` once the executor's monotonic clock reaches `deadline`. Tasks due
  // at the same deadline run in posting order. Any thread.
  virtual void postAt(MonoNs deadline, Task task) = 0;
  // The executor's monotonic clock. Any thread.
  virtual MonoNs now() const = 0;
  // True when called from a task of this executor.
  virtual bool isCurrent() const = 0;

  void postAfter(MonoNs delay, Task task) { postAt(now() + delay, std::move(task)); }
};

// Creates named serial executors ("video-gen", "screen-capture", ...). The real
// one starts a thread per queue; the test one hands out ManualExecutors that
// share one virtual clock.
class ExecutorFactory {
public:
  ExecutorFactory() = default;
  ExecutorFactory(const ExecutorFactory&) = delete;
  ExecutorFactory& operator=(const ExecutorFactory&) = delete;
  virtual ~ExecutorFactory() = default;
  virtual std::shared_ptr<Executor> createSerialQueue(const std::string& name) = 0;
};

}  // namespace vq

// Asserts (in debug builds) that the caller runs on `executor`.
#ifndef NDEBUG
#include <cassert>
#define VQ_DCHECK_ON(executor) assert((executor).isCurrent())
#else
#define VQ_DCHECK_ON(executor) ((void)0)
#endif
