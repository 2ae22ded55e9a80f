// x_close: closes the window titled "Whisker #20" the way a user's close
// button does, with a WM_DELETE_WINDOW message, so the window tests need no
// window manager. Waits up to the given seconds (default 10) for the window
// to appear. Status 0 once the message is sent, 1 if no such window came.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* title = "Whisker #20";

bool has_title(Display* display, Window window) {
  char* name = nullptr;
  bool found = false;
  if (XFetchName(display, window, &name) && name) {
    found = std::strcmp(name, title) == 0;
    XFree(name);
  }
  if (found) return true;
  // Newer toolkits may set only the UTF-8 title.
  const Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, net_wm_name, 0, 256, False, utf8, &type, &format, &count, &after, &data) ==
          Success &&
      data) {
    found = type == utf8 && std::string(reinterpret_cast<char*>(data), count) == title;
    XFree(data);
  }
  return found;
}

Window find_window(Display* display, Window under) {
  if (has_title(display, under)) return under;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, under, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && !found; ++i) found = find_window(display, children[i]);
  if (children) XFree(children);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  const double wait_s = argc > 1 ? std::atof(argv[1]) : 10.0;
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "x_close: cannot open the display\n");
    return 1;
  }
  Window window = 0;
  for (int tries = 0; !(window = find_window(display, DefaultRootWindow(display))); ++tries) {
    if (tries * 0.05 >= wait_s) {
      std::fprintf(stderr, "x_close: no window titled \"%s\"\n", title);
      XCloseDisplay(display);
      return 1;
    }
    timespec ts{0, 50'000'000};
    nanosleep(&ts, nullptr);
  }
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
  XCloseDisplay(display);
  return 0;
}
