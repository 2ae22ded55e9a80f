#include "host/window/sdl_host.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#ifdef WHISKER_X11
#include <X11/Xlib.h>
#endif
#include <SDL_syswm.h>

#include "host/common/sharp_scaler.h"
#include "host/files/png_io.h"
#include "host/window/quiet_stderr.h"
#include "host/window/sdl_x11.h"
#include "host/window/screenshot_file.h"
#include "host/system/system_clock.h"
#include "host/window/window_icon.h"
#include "host/window/window_keys.h"
#include "services/errors.h"

namespace whisker {

namespace {

void sleep_ns(int64_t ns) {
  if (ns <= 0) return;
  timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
  nanosleep(&ts, nullptr);
}

// The window holds pictures and sound until their moment, so while nothing
// is due the show may run a quarter of a second ahead of the wall clock
// before the window sleeps: four wake-ups a second at a still picture.
Pacer::Policy window_pacing() {
  Pacer::Policy p;
  p.run_ahead_ns = 250'000'000;
  return p;
}

}  // namespace

SdlHost::SdlHost() : SdlHost(Settings{}) {}

SdlHost::SdlHost(Settings settings) : settings_(settings), pacer_(window_pacing()) {
  char buf[4096];
  start_directory_ = getcwd(buf, sizeof buf) ? buf : ".";
}

SdlHost::~SdlHost() {
  // A window destroyed from outside takes no more requests: each would be
  // an X error, and at this point one that ends the program with status 1.
  if (x11_window_destroyed()) {
    (void)presenter_.release();
    return;
  }
  presenter_.reset();
  if (window_) SDL_DestroyWindow(window_);
  SDL_Quit();
}

namespace {

// What the desktop entry's StartupWMClass names.
constexpr const char* window_class_name = "whisker20";

// Sets SDL's class variables for as long as it makes the window.
class WindowClass {
 public:
  WindowClass() {
    for (size_t i = 0; i < 2; ++i) {
      const char* old = std::getenv(variables_[i]);
      had_[i] = old != nullptr;
      if (old) old_[i] = old;
      setenv(variables_[i], window_class_name, 1);
    }
  }
  ~WindowClass() { restore(); }
  void restore() {
    if (restored_) return;
    restored_ = true;
    for (size_t i = 0; i < 2; ++i) {
      if (had_[i])
        setenv(variables_[i], old_[i].c_str(), 1);
      else
        unsetenv(variables_[i]);
    }
  }

 private:
  static constexpr const char* variables_[2] = {"SDL_VIDEO_X11_WMCLASS", "SDL_VIDEO_WAYLAND_WMCLASS"};
  bool had_[2] = {false, false};
  std::string old_[2];
  bool restored_ = false;
};

// The icon of the menu entry, for the task bar and the window's title.
void set_window_icon(SDL_Window* window) {
  SDL_Surface* icon =
      SDL_CreateRGBSurfaceWithFormatFrom(const_cast<unsigned char*>(window_icon.rgba), window_icon.size,
                                         window_icon.size, 32, window_icon.size * 4, SDL_PIXELFORMAT_RGBA32);
  if (!icon) return;  // a window without an icon still shows the show
  SDL_SetWindowIcon(window, icon);
  SDL_FreeSurface(icon);
}

// Why no display could be opened, after SDL fell back to a driver without
// one: each display named in the environment with SDL's reason for it.
std::string no_display_reason() {
  std::string why;
  for (const auto& [variable, driver] : {std::pair{"DISPLAY", "x11"}, std::pair{"WAYLAND_DISPLAY", "wayland"}}) {
    const char* name = SDL_getenv(variable);
    if (!name || !*name) continue;
    SDL_VideoQuit();
    std::string reason;
    {
      QuietStderr quiet;
      reason = SDL_VideoInit(driver) == 0 ? "opened, yet not chosen" : SDL_GetError();
    }
    if (!why.empty()) why += "; ";
    why += std::string("cannot open display ") + name + " (" + variable + "): " + reason;
  }
  return why.empty() ? "no display found (DISPLAY and WAYLAND_DISPLAY are not set)" : why;
}

}  // namespace

bool SdlHost::open(std::string& error) {
  const Renderer renderer = settings_.renderer;
  // Asked before SDL starts, in a child, so that this process loads no GL
  // library unless it is going to draw with it.
  bool gpu = renderer == Renderer::gpu;
  if (renderer == Renderer::automatic)
    gpu = gpu_available(renderer_reason_);
  else
    renderer_reason_ = std::string("--renderer ") + renderer_name(renderer);
  // Without this SDL sends even the window surface through a GL texture.
  if (!gpu) SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
  // The window's class (X11) and application id (Wayland) are the menu
  // entry's name, as its StartupWMClass says, so a dock pairs the window
  // with the entry; SDL would take the program's file name, "whisker". SDL
  // reads them from the environment while it makes the window; the art's
  // command gets the environment as it was.
  WindowClass window_class;
  bool ready;
  {
    // The display libraries SDL tries in turn complain about the ones that
    // are missing; the reason we give is the one line that matters.
    QuietStderr quiet;
    catch_x11_errors();
    ready = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
  }
  if (!ready) {
    error = SDL_GetError();
    return false;
  }
  // With no display SDL falls back to a window nobody can see, and the show
  // would wait there for a key forever. Only someone who asks for such a
  // driver by name gets it.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  if (driver && (!asked || !*asked) && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0)) {
    error = no_display_reason();
    return false;
  }
  // Twice 640x480 where the desktop has room, else the largest whole multiple.
  // A scale asked for is taken as it is, even larger than the desktop.
  int scale = settings_.scale;
  if (scale <= 0) {
    scale = 2;
    SDL_Rect usable{0, 0, 1280, 960};
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
      while (scale > 1 && (640 * scale > usable.w || 480 * scale > usable.h)) --scale;
    }
  }
  window_ = SDL_CreateWindow("Whisker #20", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640 * scale, 480 * scale,
                             SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!window_) {
    error = SDL_GetError();
    return false;
  }
  set_window_icon(window_);
  presenter_ = gpu ? make_gpu_presenter(window_, error) : make_surface_presenter(window_, error);
  if (!presenter_) return false;
  window_class.restore();
  // Only now: a GL renderer may have made the X window anew.
  watch_x11_window(window_);
  // Full screen from the start goes the way F11 does, so that it holds
  // without a window manager too.
  if (settings_.fullscreen) toggle_full_screen();
  SDL_StartTextInput();
  return true;
}

void SdlHost::refresh(int64_t t_ns, const Display& display) {
  if (!pacer_.synced()) pacer_.sync(t_ns, wall_ns());
  pump_events();
  if (pause_pressed_) hold_paused();
  if (input_arrived_) {
    input_arrived_ = false;
    pacer_.key(t_ns, wall_ns());
  }
  audio_.feed(t_ns, pacer_.ahead(t_ns, wall_ns()));
  pictures_.take(t_ns, display.visual_image(), display.visual_serial());
  show_pictures_due(t_ns);
  if (!audio_started_ && presents_ > 0) {
    // The sound system takes a tenth of a second to find a device (or none):
    // the window shows its first picture before that, and the show picks up
    // from where it is afterwards.
    audio_started_ = true;
    if (!settings_.mute) {
      audio_.open();
      pacer_.sync(t_ns, wall_ns());
    }
  }
  pace(t_ns);
}

void SdlHost::show_pictures_due(int64_t t_ns) {
  const int64_t delay = audio_.latency_ns();
  int64_t next = 0;
  while (pictures_.next_time(next) && next + delay <= t_ns) {
    // The picture whose moment the wall clock has reached; any before it
    // that were late are passed over.
    const int64_t due_now = pacer_.virtual_at(wall_ns()) - delay;
    if (next > due_now) {
      wait_until(pacer_.wall_at(next + delay), false);
      pictures_.advance_to(next);
    } else {
      pictures_.advance_to(std::min(t_ns - delay, due_now));
    }
    show(false);
  }
}

void SdlHost::show(bool whole) {
  if (!presenter_) return;
  const Picture& p = pictures_.shown();
  presenter_->present(p, have_on_screen_ && !whole ? &on_screen_ : nullptr);
  on_screen_.assign(p.t_ns, p.mode, p.image());
  have_on_screen_ = true;
  need_redraw_ = false;
  ++presents_;
}

std::string SdlHost::report() const {
  std::string line = std::string("drew with ") + presenter_name() + " (" + renderer_reason_ + "); " +
                     std::to_string(presents_) + " pictures presented; sound: ";
  if (!audio_.present()) return line + "no device";
  return line + "latency " + std::to_string(audio_.latency_ns() / 1'000'000) + " ms after " +
         std::to_string(audio_.underruns()) + " underruns; the device slept " + std::to_string(audio_.sleeps()) +
         " times over a silence";
}

void SdlHost::pace(int64_t t_ns) {
  if (need_redraw_ && have_on_screen_) show(true);
  const Pacer::Pending pending =
      pictures_.empty() && audio_.quiet() ? Pacer::Pending::nothing : Pacer::Pending::something;
  const Pacer::Wait w = pacer_.next(t_ns, wall_ns(), pending);
  if (w.until_ns <= wall_ns()) return;
  const bool by_key = !wait_until(w.until_ns, w.ends_on_key);
  if (by_key) input_arrived_ = false;
  pacer_.waited(w, t_ns, wall_ns(), by_key);
  if (w.ends_on_key && need_redraw_ && have_on_screen_) show(true);
}

bool SdlHost::wait_until(int64_t until, bool wake_on_input) {
  constexpr int64_t ms = 1'000'000;
  while (true) {
    const int64_t left = until - wall_ns();
    if (left <= 0) return true;
    // A picture's moment is met exactly: the event wait counts in whole
    // milliseconds, so the last few are slept. Waking a still screen a
    // millisecond late matters to nobody and saves a wake-up.
    if (!wake_on_input && left <= 3 * ms) {
      sleep_ns(left);
      return true;
    }
    const int64_t wait_ms = wake_on_input ? (left + ms - 1) / ms : (left - 2 * ms) / ms;
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, static_cast<int>(wait_ms))) {
      handle_event(e);
      pump_events();
      if (need_redraw_ && have_on_screen_) show(true);
      if (wake_on_input && input_arrived_) return false;
    } else if (wake_on_input) {
      return true;
    }
  }
}

void SdlHost::present_final(const Display& display) {
  pictures_.take(wall_ns(), display.visual_image(), display.visual_serial());
  pictures_.advance_to(INT64_MAX);
  if (pictures_.shown().width > 0) show(true);
}

namespace {
// Keys that only change others: they neither end a pause nor go to the show.
bool is_modifier(SDL_Keycode k) {
  switch (k) {
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
    case SDLK_LCTRL:
    case SDLK_RCTRL:
    case SDLK_LALT:
    case SDLK_RALT:
    case SDLK_LGUI:
    case SDLK_RGUI:
    case SDLK_CAPSLOCK:
    case SDLK_NUMLOCKCLEAR:
    case SDLK_MODE:
    case SDLK_PAUSE: return true;
    default: return false;
  }
}
}  // namespace

void SdlHost::hold_paused() {
  pause_pressed_ = false;
  // What the wall clock shows now (the picture and the sound, held back
  // alike) is where it goes on from.
  const int64_t shown = pacer_.virtual_at(wall_ns());
  audio_.hold(true);
  for (bool held = true; held;) {
    SDL_Event e;
    if (!SDL_WaitEventTimeout(&e, 500)) continue;
    switch (e.type) {
      case SDL_KEYDOWN: {
        const KeyMeaning m = key_meaning(e.key.keysym.sym, e.key.keysym.mod);
        // The window's own keys still work; any other key ends the pause.
        if (m.what == WindowKey::full_screen || m.what == WindowKey::screenshot)
          handle_key(e.key);
        else if (!is_modifier(e.key.keysym.sym))
          held = false;
        break;
      }
      case SDL_TEXTINPUT: break;  // the characters of the keys that hold or end it
      default: handle_event(e); break;
    }
    if (need_redraw_ && have_on_screen_) show(true);
  }
  // The character of the key that ended the pause comes after it: it is
  // not the show's either.
  SDL_PumpEvents();
  SDL_FlushEvent(SDL_TEXTINPUT);
  pacer_.sync(shown, wall_ns());
  audio_.hold(false);
}

void SdlHost::pump_events() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) handle_event(e);
  // Destroyed from outside: as good as closed.
  if (x11_window_destroyed()) throw ShowStopped{exit_status::ended, {}};
}

void SdlHost::handle_event(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT: throw ShowStopped{exit_status::ended, {}};
    case SDL_SYSWMEVENT:
      if (x11_window_destroyed(e)) throw ShowStopped{exit_status::ended, {}};
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
          e.window.event == SDL_WINDOWEVENT_RESIZED)
        need_redraw_ = true;
      break;
    case SDL_KEYDOWN: handle_key(e.key); break;
    case SDL_TEXTINPUT:
      if (keyboard_) {
        for (const Key& k : text_keys(e.text.text)) keyboard_->push(k);
        input_arrived_ = true;
      }
      break;
    default: break;
  }
}

void SdlHost::handle_key(const SDL_KeyboardEvent& key) {
  const KeyMeaning m = key_meaning(key.keysym.sym, key.keysym.mod);
  switch (m.what) {
    case WindowKey::full_screen: toggle_full_screen(); break;
    case WindowKey::screenshot: save_screenshot(); break;
    case WindowKey::pause: pause_pressed_ = true; break;
    case WindowKey::show:
      if (keyboard_) {
        keyboard_->push(m.key);
        input_arrived_ = true;
      }
      break;
    case WindowKey::none: break;
  }
}

namespace {

// The window's size as the display server has it (SDL's own idea can be
// what it asked for rather than what it got).
bool real_window_size(SDL_Window* window, int& w, int& h) {
#ifdef WHISKER_X11
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
    XWindowAttributes a{};
    XSync(info.info.x11.display, False);
    if (!XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &a)) return false;
    w = a.width;
    h = a.height;
    return true;
  }
#endif
  SDL_GetWindowSize(window, &w, &h);
  return true;
}

}  // namespace

void SdlHost::toggle_full_screen() {
  need_redraw_ = true;
  if (borderless_full_) {
    borderless_full_ = false;
    SDL_SetWindowBordered(window_, SDL_TRUE);
    SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
    SDL_SetWindowPosition(window_, windowed_.x, windowed_.y);
    return;
  }
  if (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) {
    SDL_SetWindowFullscreen(window_, 0);
    return;
  }
  SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
  SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
  SDL_Rect desktop{0, 0, 0, 0};
  SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window_)), &desktop);
  SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
  // A window manager makes the window as large as the desktop within a few
  // frames; without one the request goes unheard and the window keeps its
  // size while SDL draws for the desktop's. Then a borderless window of the
  // desktop's size at its corner does the same job.
  const int64_t give_up = wall_ns() + 500'000'000;
  int w = 0, h = 0;
  while (real_window_size(window_, w, h) && (w != desktop.w || h != desktop.h) && wall_ns() < give_up) {
    SDL_PumpEvents();
    sleep_ns(10'000'000);
  }
  if (w == desktop.w && h == desktop.h) return;
  SDL_SetWindowFullscreen(window_, 0);
  SDL_SetWindowBordered(window_, SDL_FALSE);
  SDL_SetWindowPosition(window_, desktop.x, desktop.y);
  SDL_SetWindowSize(window_, desktop.w, desktop.h);
  SDL_RaiseWindow(window_);
  borderless_full_ = true;
}

void SdlHost::speaker(int64_t t_ns, int frequency) { audio_.speaker(t_ns, frequency); }

int64_t SdlHost::command_idle(Keyboard&, const SceneInfo&, int64_t) {
  // Waiting for a child lets virtual time pass with the wall clock, so the
  // window keeps refreshing and its events are handled.
  return pacer_.idle_step(wall_ns());
}

void SdlHost::save_screenshot() {
  // The picture as a person sees it: 4:3, sharp, 1280x960.
  const std::vector<uint8_t> rgb = sharp_rgb(on_screen_.image(), 1280, 960);
  char name[64];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(name, sizeof name, "whisker-%Y%m%d-%H%M%S.png", &local);
  std::string error;
  const std::string directory = screenshot_directory(start_directory_);
  if (directory.empty()) {
    std::fprintf(stderr, "whisker: no screenshot: neither %s nor the home directory can be written to\n",
                 start_directory_.c_str());
    return;
  }
  // Two in one second, or a picture of that name already there: the next
  // free name, never over an older picture.
  const std::string base(name, std::strlen(name) - 4);
  const std::string path = claim_screenshot_name(directory, base, error);
  if (!path.empty() && write_rgb_png(path, 1280, 960, rgb, &error)) {
    std::fprintf(stderr, "whisker: screenshot saved as %s\n", path.c_str());
    return;
  }
  if (!path.empty()) unlink(path.c_str());
  std::fprintf(stderr, "whisker: no screenshot: %s\n", error.c_str());
}

}  // namespace whisker
