#pragma once

#include <cstdint>
#include <optional>

namespace vq {

// Synthetic input at the level of the hardware event stream, in the terms of the
// input model the core uses: mouse event types 1 left down, 2 left up, 3 right
// down, 4 right up, 5 moved, 6 left dragged, 7 right dragged (and 25 other down,
// 26 other up, 27 other dragged for the middle button); button numbers 0 left,
// 1 right, 2 center; positions in global points; key events carry a virtual key
// code (ANSI layout codes) and modifier flags 0x20000 shift, 0x40000 control,
// 0x80000 option, 0x100000 command. Called on the session strand.
class InputSink {
public:
  InputSink() = default;
  InputSink(const InputSink&) = delete;
  InputSink& operator=(const InputSink&) = delete;
  virtual ~InputSink() = default;

  // Returns false when the event could not be created or posted.
  virtual bool postMouseEvent(int type, double x, double y, int button, std::optional<int64_t> clickState) = 0;
  // Pixel units, two wheels: wheel1 vertical, wheel2 horizontal.
  virtual bool postScrollEvent(int32_t wheel1, int32_t wheel2) = 0;
  virtual bool postKeyEvent(uint16_t virtualKey, bool down, uint64_t flags) = 0;
  // Whether this process may post input events; `prompt` asks the user when not.
  virtual bool isTrusted(bool prompt) = 0;
};

}  // namespace vq
