#include "fakes/fake_input_sink.h"

#include <sstream>

namespace vq::testing {

bool FakeInputSink::postMouseEvent(int type, double x, double y, int button, std::optional<int64_t> clickState) {
  std::lock_guard lock(mutex_);
  if (failPosting_) return false;
  events_.push_back(Mouse{type, x, y, button, clickState});
  return true;
}

bool FakeInputSink::postScrollEvent(int32_t wheel1, int32_t wheel2) {
  std::lock_guard lock(mutex_);
  if (failPosting_) return false;
  events_.push_back(Scroll{wheel1, wheel2});
  return true;
}

bool FakeInputSink::postKeyEvent(uint16_t virtualKey, bool down, uint64_t flags) {
  std::lock_guard lock(mutex_);
  if (failPosting_) return false;
  events_.push_back(Key{virtualKey, down, flags});
  return true;
}

bool FakeInputSink::isTrusted(bool prompt) {
  std::lock_guard lock(mutex_);
  trustQueries_.push_back(prompt);
  return trusted_;
}

std::vector<FakeInputSink::Event> FakeInputSink::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

namespace {
template <typename T>
std::vector<T> only(const std::vector<FakeInputSink::Event>& events) {
  std::vector<T> out;
  for (const auto& e : events) {
    if (const T* p = std::get_if<T>(&e)) out.push_back(*p);
  }
  return out;
}
}  // namespace

std::vector<FakeInputSink::Mouse> FakeInputSink::mouseEvents() const { return only<Mouse>(events()); }
std::vector<FakeInputSink::Key> FakeInputSink::keyEvents() const { return only<Key>(events()); }
std::vector<FakeInputSink::Scroll> FakeInputSink::scrollEvents() const { return only<Scroll>(events()); }

void FakeInputSink::clearEvents() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

std::vector<bool> FakeInputSink::trustQueries() const {
  std::lock_guard lock(mutex_);
  return trustQueries_;
}

void FakeInputSink::clearTrustQueries() {
  std::lock_guard lock(mutex_);
  trustQueries_.clear();
}

void FakeInputSink::setTrusted(bool trusted) {
  std::lock_guard lock(mutex_);
  trusted_ = trusted;
}

void FakeInputSink::setFailPosting(bool fail) {
  std::lock_guard lock(mutex_);
  failPosting_ = fail;
}

std::string describe(const FakeInputSink::Event& event) {
  std::ostringstream o;
  if (const auto* m = std::get_if<FakeInputSink::Mouse>(&event)) {
    o << "mouse type=" << m->type << " (" << m->x << ", " << m->y << ") button=" << m->button;
    if (m->clickState) o << " click=" << *m->clickState;
  } else if (const auto* s = std::get_if<FakeInputSink::Scroll>(&event)) {
    o << "scroll " << s->wheel1 << " " << s->wheel2;
  } else if (const auto* k = std::get_if<FakeInputSink::Key>(&event)) {
    o << "key " << k->virtualKey << (k->down ? " down" : " up") << " flags=0x" << std::hex << k->flags;
  }
  return o.str();
}

}  // namespace vq::testing
