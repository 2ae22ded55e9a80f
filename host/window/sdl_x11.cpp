#include "host/window/sdl_x11.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>

#ifdef WHISKER_X11
#include <X11/Xlib.h>
#endif
#include <SDL_syswm.h>

#include "host/system/child_process.h"
#include "host/system/program_files.h"

namespace whisker {

#ifdef WHISKER_X11
namespace {

volatile sig_atomic_t destroyed = 0;
volatile sig_atomic_t failed_on_ours = 0;
::Display* our_display = nullptr;
unsigned long our_window = 0;
XErrorHandler xlib_handler = nullptr;     // Xlib's own, which ends the program
XErrorHandler earlier_handler = nullptr;  // what SDL had set when the window came
bool in_earlier_handler = false;

int on_x_error(::Display* display, XErrorEvent* e) {
  // Requests on our window after it was destroyed fail like this (so do
  // some a graphics library makes on purpose, to see what the server
  // has); errors about windows that are not ours (gone while SDL asked
  // about them) are nothing to end the program for.
  if (e->error_code == BadWindow || e->error_code == BadDrawable) {
    if (e->resourceid == our_window) failed_on_ours = 1;
    return 0;
  }
  // SDL's handler hands on to the one it found at its start, which is
  // this one: the second time round it is Xlib's.
  if (!earlier_handler || in_earlier_handler) return xlib_handler ? xlib_handler(display, e) : 0;
  in_earlier_handler = true;
  const int r = earlier_handler(display, e);
  in_earlier_handler = false;
  return r;
}

int on_x_connection_lost(::Display*) {
  // Xlib ends the program after this returns: the command and the --art
  // stand-in go first.
  end_running_command();
  remove_art_stand_in_now();
  static const char line[] = "whisker: lost the connection to the display\n";
  if (::write(STDERR_FILENO, line, sizeof line - 1) < 0) {
  }
  _exit(1);
}

}  // namespace

void catch_x11_errors() {
  // SDL keeps the handler it finds at its start and puts it back as it
  // quits, before it closes its connections. Its second connection (the one
  // that wakes the event wait) can still hold the error of a wake-up sent
  // to the window just as it was destroyed, the close button's event
  // having woken the wait: read out at the close, under Xlib's handler,
  // that error ended a window closed by the user with status 1.
  if (!xlib_handler) xlib_handler = XSetErrorHandler(on_x_error);
}

void watch_x11_window(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  our_display = info.info.x11.display;
  our_window = info.info.x11.window;
  earlier_handler = XSetErrorHandler(on_x_error);
  if (earlier_handler == on_x_error) earlier_handler = nullptr;
  XSetIOErrorHandler(on_x_connection_lost);
  // The raw X events, for DestroyNotify, which SDL passes over.
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

bool x11_window_destroyed(const SDL_Event& event) {
  if (event.type == SDL_SYSWMEVENT && event.syswm.msg && event.syswm.msg->subsystem == SDL_SYSWM_X11) {
    const XEvent& x = event.syswm.msg->msg.x11.event;
    if (x.type == DestroyNotify && x.xdestroywindow.window == our_window) destroyed = 1;
  }
  return destroyed;
}

bool x11_window_destroyed() {
  // SDL sets handlers of its own around some requests and puts back what
  // it found before ours: ours again, each time events are read.
  if (!our_window) return false;
  XSetErrorHandler(on_x_error);
  if (failed_on_ours && !destroyed) {
    // A request on it failed: is it still there?
    XWindowAttributes a{};
    if (!XGetWindowAttributes(our_display, our_window, &a)) destroyed = 1;
    failed_on_ours = 0;
  }
  return destroyed;
}

#else

void catch_x11_errors() {}
void watch_x11_window(SDL_Window*) {}
bool x11_window_destroyed(const SDL_Event&) { return false; }
bool x11_window_destroyed() { return false; }

#endif

}  // namespace whisker
