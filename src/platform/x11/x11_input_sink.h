#pragma once

#include <memory>
#include <string>

#include "platform/input_sink.h"

namespace vq {

// Synthetic input through the XTest extension, on a connection of its own.
// Positions are global pixels of the X screen (points are pixels on X11).
// Buttons: left → X button 1, center → 2, right → 3. Wheel pixel deltas become
// wheel clicks (see wheel_translation.h). Virtual key codes are turned into X
// key codes through the server's keyboard map; modifier keys are pressed and
// released around each key so that the server sees exactly the flags asked.
// Every event is flushed at once. Thread-safe.
class X11InputSink final : public InputSink {
public:
  // Opens the display (empty: $DISPLAY). Null when it cannot be opened.
  static std::unique_ptr<X11InputSink> open(const std::string& displayName = {});
  ~X11InputSink() override;

  bool postMouseEvent(int type, double x, double y, int button, std::optional<int64_t> clickState) override;
  bool postScrollEvent(int32_t wheel1, int32_t wheel2) override;
  bool postKeyEvent(uint16_t virtualKey, bool down, uint64_t flags) override;
  // Whether the server has the XTest extension (there is no permission to ask
  // for on X11; `prompt` changes nothing).
  bool isTrusted(bool prompt) override;

  struct Impl;

private:
  explicit X11InputSink(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vq
