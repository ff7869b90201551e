// x_event_recorder: a plain X11 window that reports the input it receives.
//
//   x_event_recorder [--geometry WxH+X+Y] [--color #rrggbb] [--name TITLE]
//
// It maps one window at the given place (there is no window manager under the
// test X server, so the geometry is taken as given) and writes one JSON object
// per line to stdout, flushed at once:
//   {"type":"ready","window":N,"x":X,"y":Y,"width":W,"height":H}   first expose
//   {"type":"KeyPress"|"KeyRelease","keycode":K,"state":S,"keysym":"A","text":"A"}
//   {"type":"ButtonPress"|"ButtonRelease","button":B,"x":X,"y":Y,"state":S}
//   {"type":"MotionNotify","x":X,"y":Y,"x_root":X,"y_root":Y,"state":S}
// The end-to-end tests read these lines to see what injected input arrived.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Options {
  unsigned width = 400;
  unsigned height = 300;
  int x = 0;
  int y = 0;
  std::string color = "#808080";
  std::string name = "x_event_recorder";
};

void usage() {
  std::fprintf(stderr, "usage: x_event_recorder [--geometry WxH+X+Y] [--color #rrggbb] [--name TITLE]\n");
}

bool parseArgs(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return false;
    const char* v = argv[++i];
    if (a == "--geometry") {
      int x = 0, y = 0;
      unsigned w = 0, h = 0;
      const int mask = XParseGeometry(v, &x, &y, &w, &h);
      if (!(mask & WidthValue) || !(mask & HeightValue) || w == 0 || h == 0) return false;
      o.width = w;
      o.height = h;
      if (mask & XValue) o.x = x;
      if (mask & YValue) o.y = y;
    } else if (a == "--color") {
      o.color = v;
    } else if (a == "--name") {
      o.name = v;
    } else {
      return false;
    }
  }
  return true;
}

// JSON string body for bytes that XLookupString produced (Latin-1 at most).
std::string jsonEscape(const char* s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void emit(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  if (!parseArgs(argc, argv, opt)) {
    usage();
    return 2;
  }
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "x_event_recorder: cannot open display\n");
    return 1;
  }
  const int screen = DefaultScreen(dpy);
  unsigned long bg = BlackPixel(dpy, screen);
  XColor color;
  if (XParseColor(dpy, DefaultColormap(dpy, screen), opt.color.c_str(), &color) &&
      XAllocColor(dpy, DefaultColormap(dpy, screen), &color)) {
    bg = color.pixel;
  } else {
    std::fprintf(stderr, "x_event_recorder: bad colour %s\n", opt.color.c_str());
    return 2;
  }

  XSetWindowAttributes attrs{};
  attrs.background_pixel = bg;
  attrs.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                     PointerMotionMask | ExposureMask | StructureNotifyMask;
  const Window win = XCreateWindow(dpy, RootWindow(dpy, screen), opt.x, opt.y, opt.width, opt.height,
                                   0, CopyFromParent, InputOutput, CopyFromParent,
                                   CWBackPixel | CWEventMask, &attrs);
  XStoreName(dpy, win, opt.name.c_str());
  XSizeHints hints{};
  hints.flags = USPosition | USSize;
  hints.x = opt.x;
  hints.y = opt.y;
  hints.width = static_cast<int>(opt.width);
  hints.height = static_cast<int>(opt.height);
  XSetWMNormalHints(dpy, win, &hints);
  XMapRaised(dpy, win);

  bool ready = false;
  char line[512];
  for (;;) {
    XEvent ev;
    XNextEvent(dpy, &ev);
    switch (ev.type) {
      case Expose:
        if (!ready && ev.xexpose.count == 0) {
          ready = true;
          std::snprintf(line, sizeof line,
                        R"({"type":"ready","window":%lu,"x":%d,"y":%d,"width":%u,"height":%u})",
                        static_cast<unsigned long>(win), opt.x, opt.y, opt.width, opt.height);
          emit(line);
        }
        break;
      case KeyPress:
      case KeyRelease: {
        char text[32];
        KeySym sym = NoSymbol;
        const int n = XLookupString(&ev.xkey, text, sizeof text, &sym, nullptr);
        const char* symName = sym == NoSymbol ? nullptr : XKeysymToString(sym);
        const std::string name = symName ? jsonEscape(symName, static_cast<int>(std::strlen(symName))) : "";
        std::snprintf(line, sizeof line, R"({"type":"%s","keycode":%u,"state":%u,"keysym":"%s","text":"%s"})",
                      ev.type == KeyPress ? "KeyPress" : "KeyRelease", ev.xkey.keycode, ev.xkey.state,
                      name.c_str(), jsonEscape(text, n).c_str());
        emit(line);
        break;
      }
      case ButtonPress:
      case ButtonRelease:
        std::snprintf(line, sizeof line, R"({"type":"%s","button":%u,"x":%d,"y":%d,"state":%u})",
                      ev.type == ButtonPress ? "ButtonPress" : "ButtonRelease", ev.xbutton.button,
                      ev.xbutton.x, ev.xbutton.y, ev.xbutton.state);
        emit(line);
        break;
      case MotionNotify:
        std::snprintf(line, sizeof line,
                      R"({"type":"MotionNotify","x":%d,"y":%d,"x_root":%d,"y_root":%d,"state":%u})",
                      ev.xmotion.x, ev.xmotion.y, ev.xmotion.x_root, ev.xmotion.y_root, ev.xmotion.state);
        emit(line);
        break;
      default:
        break;
    }
  }
}
