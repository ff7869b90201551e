#include "base/serial_queue.h"

#include <pthread.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "base/clock.h"

namespace vq {

struct SerialQueue::Impl {
  struct Key {
    MonoNs at;
    uint64_t seq;
    bool operator<(const Key& o) const { return at != o.at ? at < o.at : seq < o.seq; }
  };

  std::string name;
  std::mutex mutex;
  std::condition_variable wake;
  std::map<Key, Task> tasks;
  uint64_t seq = 0;
  bool stopping = false;
  std::thread thread;
  std::thread::id threadId;

  void run() {
    std::unique_lock lock(mutex);
    while (true) {
      if (tasks.empty()) {
        if (stopping) return;
        wake.wait(lock);
        continue;
      }
      auto first = tasks.begin();
      MonoNs now = systemClock().monotonic();
      if (first->first.at > now) {
        if (stopping) return;  // delayed tasks are dropped at shutdown
        wake.wait_for(lock, first->first.at - now);
        continue;
      }
      Task task = std::move(first->second);
      tasks.erase(first);
      lock.unlock();
      task();
      task = nullptr;  // release captures outside the lock
      lock.lock();
    }
  }
};

SerialQueue::SerialQueue(std::string name) : impl_(std::make_unique<Impl>()) {
  impl_->name = std::move(name);
  impl_->thread = std::thread([impl = impl_.get()] {
    // Linux limits thread names to 15 characters.
    pthread_setname_np(pthread_self(), impl->name.substr(0, 15).c_str());
    impl->run();
  });
  impl_->threadId = impl_->thread.get_id();
}

SerialQueue::~SerialQueue() { shutdown(); }

void SerialQueue::shutdown() {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->stopping && !impl_->thread.joinable()) return;
    impl_->stopping = true;
  }
  impl_->wake.notify_all();
  if (impl_->thread.joinable() && std::this_thread::get_id() != impl_->threadId) {
    impl_->thread.join();
  } else if (impl_->thread.joinable()) {
    impl_->thread.detach();
  }
}

void SerialQueue::post(Task task) { postAt(MonoNs::min(), std::move(task)); }

void SerialQueue::postAt(MonoNs deadline, Task task) {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->stopping) return;
    impl_->tasks.emplace(Impl::Key{deadline, impl_->seq++}, std::move(task));
  }
  impl_->wake.notify_one();
}

MonoNs SerialQueue::now() const { return systemClock().monotonic(); }

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == impl_->threadId; }

const std::string& SerialQueue::name() const { return impl_->name; }

std::shared_ptr<Executor> ThreadExecutorFactory::createSerialQueue(const std::string& name) {
  return std::make_shared<SerialQueue>(name);
}

}  // namespace vq
