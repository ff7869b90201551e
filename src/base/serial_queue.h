#pragma once

#include <memory>
#include <string>

#include "base/executor.h"

namespace vq {

// A serial executor with its own thread (named after the queue where the
// platform allows). Delayed tasks use the steady clock. Destruction runs no
// further tasks and joins the thread; a task must not destroy its own queue.
class SerialQueue final : public Executor {
public:
  explicit SerialQueue(std::string name);
  ~SerialQueue() override;

  void post(Task task) override;
  void postAt(MonoNs deadline, Task task) override;
  MonoNs now() const override;
  bool isCurrent() const override;
  const std::string& name() const;

  // Stops accepting tasks, lets the queued ones that are due run, joins the thread.
  void shutdown();

  struct Impl;

private:
  std::unique_ptr<Impl> impl_;
};

// ExecutorFactory for real threads.
class ThreadExecutorFactory final : public ExecutorFactory {
public:
  std::shared_ptr<Executor> createSerialQueue(const std::string& name) override;
};

}  // namespace vq
