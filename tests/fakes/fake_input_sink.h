#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/input_sink.h"

namespace vq::testing {

// Records every event posted to it, in order. Switches make it report posting
// failures or an untrusted process. Thread-safe.
class FakeInputSink final : public InputSink {
public:
  struct Mouse {
    int type = 0;
    double x = 0, y = 0;
    int button = 0;
    std::optional<int64_t> clickState;
    bool operator==(const Mouse&) const = default;
  };
  struct Scroll {
    int32_t wheel1 = 0, wheel2 = 0;
    bool operator==(const Scroll&) const = default;
  };
  struct Key {
    uint16_t virtualKey = 0;
    bool down = false;
    uint64_t flags = 0;
    bool operator==(const Key&) const = default;
  };
  using Event = std::variant<Mouse, Scroll, Key>;

  bool postMouseEvent(int type, double x, double y, int button, std::optional<int64_t> clickState) override;
  bool postScrollEvent(int32_t wheel1, int32_t wheel2) override;
  bool postKeyEvent(uint16_t virtualKey, bool down, uint64_t flags) override;
  bool isTrusted(bool prompt) override;

  std::vector<Event> events() const;
  std::vector<Mouse> mouseEvents() const;
  std::vector<Key> keyEvents() const;
  std::vector<Scroll> scrollEvents() const;
  void clearEvents();

  // Calls to isTrusted and the prompt flag of each.
  std::vector<bool> trustQueries() const;
  void clearTrustQueries();

  void setTrusted(bool trusted);
  // When true, every post fails and nothing is recorded.
  void setFailPosting(bool fail);

private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
  std::vector<bool> trustQueries_;
  bool trusted_ = true;
  bool failPosting_ = false;
};

std::string describe(const FakeInputSink::Event& event);

}  // namespace vq::testing
