// Injects input through X11InputSink into an Xvfb started by the test and
// checks what an X client sees: pointer position, buttons, typed text, wheel
// clicks, and that no modifier is left down.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/x11/x11_input_sink.h"
#include "platform/x11/x11_screens.h"

#include "support/xvfb.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;



struct Seen {
  int type = 0;
  unsigned button = 0;
  int x = 0, y = 0;
  unsigned state = 0;
  std::string text;
};

class X11InputTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string why;
    if (!xvfb_.start(1280, 800, why)) {
      if (std::getenv("VQ_REQUIRE_E2E")) FAIL() << why;
      GTEST_SKIP() << why;
    }
    client_ = XOpenDisplay(xvfb_.display().c_str());
    ASSERT_NE(client_, nullptr);
    const int s = DefaultScreen(client_);
    window_ = XCreateSimpleWindow(client_, RootWindow(client_, s), 100, 100, 400, 300, 0, BlackPixel(client_, s),
                                  WhitePixel(client_, s));
    XSelectInput(client_, window_,
                 KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask);
    XMapWindow(client_, window_);
    XFlush(client_);
    ASSERT_TRUE(waitFor(MapNotify));
    sink_ = vq::X11InputSink::open(xvfb_.display());
    ASSERT_NE(sink_, nullptr);
  }
  void TearDown() override {
    sink_.reset();
    if (client_) XCloseDisplay(client_);
  }

  // Events of the given type that reach the window within a second.
  std::vector<Seen> collect(int type, std::size_t want) {
    std::vector<Seen> out;
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (out.size() < want && std::chrono::steady_clock::now() < deadline) {
      if (!XPending(client_)) {
        std::this_thread::sleep_for(2ms);
        continue;
      }
      XEvent e;
      XNextEvent(client_, &e);
      if (e.type != type) continue;
      Seen seen;
      seen.type = e.type;
      if (e.type == ButtonPress || e.type == ButtonRelease) {
        seen.button = e.xbutton.button;
        seen.x = e.xbutton.x;
        seen.y = e.xbutton.y;
        seen.state = e.xbutton.state;
      } else if (e.type == KeyPress || e.type == KeyRelease) {
        char buf[16];
        KeySym sym;
        const int n = XLookupString(&e.xkey, buf, sizeof buf, &sym, nullptr);
        if (IsModifierKey(sym)) continue;  // the modifiers pressed around the key
        seen.text.assign(buf, n > 0 ? n : 0);
        seen.state = e.xkey.state;
      }
      out.push_back(seen);
    }
    return out;
  }
  bool waitFor(int type) { return !collect(type, 1).empty(); }

  // The pointer position once it has settled on `want` (the sink's connection
  // is flushed, not synchronised, so the server may still be reading it).
  std::pair<int, int> pointerAt(std::pair<int, int> want) {
    std::pair<int, int> p = pointer();
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (p != want && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(2ms);
      p = pointer();
    }
    return p;
  }
  std::pair<int, int> pointer() {
    Window root, child;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(client_, DefaultRootWindow(client_), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return {rx, ry};
  }
  int keysDown() {
    collect(KeyRelease, 1);  // the key's release has been processed
    XSync(client_, False);
    char keys[32];
    XQueryKeymap(client_, keys);
    int n = 0;
    for (char k : keys) n += __builtin_popcount(static_cast<unsigned char>(k));
    return n;
  }

  vq::testing::Xvfb xvfb_;
  Display* client_ = nullptr;
  Window window_ = 0;
  std::unique_ptr<vq::X11InputSink> sink_;
};

TEST_F(X11InputTest, MovesThePointer) {
  EXPECT_TRUE(sink_->isTrusted(true));
  ASSERT_TRUE(sink_->postMouseEvent(5, 640.4, 399.6, 0, std::nullopt));
  EXPECT_EQ(pointerAt({640, 400}), (std::pair<int, int>{640, 400}));
  ASSERT_TRUE(sink_->postMouseEvent(6, 1279, 0, 0, std::nullopt));
  EXPECT_EQ(pointerAt({1279, 0}), (std::pair<int, int>{1279, 0}));
}

TEST_F(X11InputTest, ButtonsArriveAsLeftMiddleRight) {
  struct Case {
    int down, up, button;
    unsigned xButton;
  };
  const Case cases[] = {{1, 2, 0, 1}, {25, 26, 2, 2}, {3, 4, 1, 3}};
  for (const auto& c : cases) {
    ASSERT_TRUE(sink_->postMouseEvent(c.down, 300, 250, c.button, 1));
    ASSERT_TRUE(sink_->postMouseEvent(c.up, 300, 250, c.button, 1));
    const auto presses = collect(ButtonPress, 1);
    ASSERT_EQ(presses.size(), 1u) << c.button;
    EXPECT_EQ(presses[0].button, c.xButton);
    EXPECT_EQ(presses[0].x, 200) << "window-relative";
    EXPECT_EQ(presses[0].y, 150);
    EXPECT_EQ(collect(ButtonRelease, 1).size(), 1u);
  }
}

TEST_F(X11InputTest, WheelPixelsBecomeClicks) {
  ASSERT_TRUE(sink_->postMouseEvent(5, 300, 250, 0, std::nullopt));
  ASSERT_TRUE(sink_->postScrollEvent(-100, 0));  // the viewer scrolled down 100 px
  ASSERT_TRUE(sink_->postScrollEvent(0, 30));
  ASSERT_TRUE(sink_->postScrollEvent(0, 30));  // 60 px to the right: one click, 10 carried
  const auto presses = collect(ButtonPress, 3);
  ASSERT_EQ(presses.size(), 3u);
  EXPECT_EQ(presses[0].button, 5u);
  EXPECT_EQ(presses[1].button, 5u);
  EXPECT_EQ(presses[2].button, 7u);
}

TEST_F(X11InputTest, TypesWithExactlyTheAskedModifiers) {
  ASSERT_TRUE(sink_->postMouseEvent(5, 300, 250, 0, std::nullopt));  // focus follows the pointer
  struct Case {
    uint64_t flags;
    const char* text;
    unsigned mask;
  };
  const Case cases[] = {{0x20000, "A", ShiftMask}, {0, "a", 0}, {0x40000, "\x01", ControlMask},
                        {0x100000, "a", Mod4Mask}};
  for (const auto& c : cases) {
    ASSERT_TRUE(sink_->postKeyEvent(0 /* KeyA */, true, c.flags));
    ASSERT_TRUE(sink_->postKeyEvent(0, false, c.flags));
    const auto presses = collect(KeyPress, 1);
    ASSERT_EQ(presses.size(), 1u) << c.text;
    EXPECT_EQ(presses[0].text, c.text);
    EXPECT_EQ(presses[0].state & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask), c.mask) << c.text;
    EXPECT_EQ(keysDown(), 0) << "nothing left pressed after " << c.text;
  }
  EXPECT_FALSE(sink_->postKeyEvent(96, true, 0)) << "a code the core never sends";
}

TEST_F(X11InputTest, ScreensListTheMonitor) {
  const auto screens = vq::X11Screens::open(xvfb_.display());
  ASSERT_NE(screens, nullptr);
  const auto list = screens->screens();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].frame, (vq::Rect{0, 0, 1280, 800}));
  ASSERT_TRUE(list[0].displayId);
  EXPECT_EQ(screens->displayBounds(*list[0].displayId), list[0].frame);
  EXPECT_EQ(screens->displayRotation(*list[0].displayId), 0);
  EXPECT_FALSE(screens->displayBounds(*list[0].displayId + 12345));
}

}  // namespace
