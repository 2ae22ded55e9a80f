#include "host/sdl_host.h"

#include <time.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "host/argb.h"
#include "host/png_io.h"
#include "services/cp437.h"
#include "services/errors.h"

namespace whisker {

namespace {

uint64_t wall_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000ull + static_cast<uint64_t>(ts.tv_nsec);
}

// Falling further behind than this (a dragged window, a slow machine) picks
// up from where the show is instead of rushing to catch up.
constexpr int64_t max_lag_ns = 100'000'000;

// The largest page of any mode.
constexpr int max_page_w = 720, max_page_h = 480;  // 720: the text mode in VGA cells

// The 4:3 rectangle inside a window of w x h.
SDL_Rect picture_rect(int w, int h) {
  int pw = w, ph = w * 3 / 4;
  if (ph > h) {
    ph = h;
    pw = h * 4 / 3;
  }
  return {(w - pw) / 2, (h - ph) / 2, pw, ph};
}

// PC scan codes of the keys that have no character code.
int scan_code(SDL_Keycode k) {
  switch (k) {
    case SDLK_UP: return 72;
    case SDLK_DOWN: return 80;
    case SDLK_LEFT: return 75;
    case SDLK_RIGHT: return 77;
    case SDLK_HOME: return 71;
    case SDLK_END: return 79;
    case SDLK_PAGEUP: return 73;
    case SDLK_PAGEDOWN: return 81;
    case SDLK_INSERT: return 82;
    case SDLK_DELETE: return 83;
    case SDLK_F12: return 134;
    default:
      if (k >= SDLK_F1 && k <= SDLK_F10) return 59 + static_cast<int>(k - SDLK_F1);
      return 0;
  }
}

// Standard error goes to /dev/null while it lives.
class QuietStderr {
 public:
  QuietStderr() {
    std::fflush(stderr);
    saved_ = dup(2);
    const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null_fd >= 0) dup2(null_fd, 2);
    if (null_fd >= 0) close(null_fd);
  }
  ~QuietStderr() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace

std::vector<uint8_t> sharp_rgb(const Image& img, int out_w, int out_h) {
  // Nearest-neighbour to whole multiples, then a linear filter to the size.
  std::vector<uint8_t> rgb(static_cast<size_t>(out_w) * static_cast<size_t>(out_h) * 3);
  if (!img.pixels || img.width <= 0 || img.height <= 0) return rgb;
  const int kx = std::max(1, out_w / img.width), ky = std::max(1, out_h / img.height);
  const double sx = static_cast<double>(img.width * kx) / out_w, sy = static_cast<double>(img.height * ky) / out_h;
  auto at = [&](int bx, int by, int ch) {
    bx = std::clamp(bx, 0, img.width * kx - 1);
    by = std::clamp(by, 0, img.height * ky - 1);
    const uint32_t c = default_palette[img.pixels[static_cast<size_t>((by / ky) * img.width + bx / kx)] & 15];
    return static_cast<double>((c >> (16 - 8 * ch)) & 0xFF);
  };
  for (int y = 0; y < out_h; ++y) {
    const double fy = (y + 0.5) * sy - 0.5;
    const int y0 = static_cast<int>(std::floor(fy));
    const double wy = fy - y0;
    for (int x = 0; x < out_w; ++x) {
      const double fx = (x + 0.5) * sx - 0.5;
      const int x0 = static_cast<int>(std::floor(fx));
      const double wx = fx - x0;
      for (int ch = 0; ch < 3; ++ch) {
        const double v = (at(x0, y0, ch) * (1 - wx) + at(x0 + 1, y0, ch) * wx) * (1 - wy) +
                         (at(x0, y0 + 1, ch) * (1 - wx) + at(x0 + 1, y0 + 1, ch) * wx) * wy;
        rgb[(static_cast<size_t>(y) * out_w + x) * 3 + ch] = static_cast<uint8_t>(std::lround(v));
      }
    }
  }
  return rgb;
}

SdlHost::SdlHost() {
  char buf[4096];
  start_directory_ = getcwd(buf, sizeof buf) ? buf : ".";
}

SdlHost::~SdlHost() {
  if (audio_) SDL_CloseAudioDevice(audio_);
  if (sharp_) SDL_DestroyTexture(sharp_);
  if (native_) SDL_DestroyTexture(native_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  SDL_Quit();
}

bool SdlHost::open(std::string& error) {
  bool ready;
  {
    // The display libraries SDL tries in turn complain about the ones that
    // are missing; the reason we give is the one line that matters.
    QuietStderr quiet;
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
    error = "no display found (DISPLAY and WAYLAND_DISPLAY are not set)";
    return false;
  }
  // Twice 640x480 where the desktop has room, else the largest whole multiple.
  int scale = 2;
  SDL_Rect usable{0, 0, 1280, 960};
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
    while (scale > 1 && (640 * scale > usable.w || 480 * scale > usable.h)) --scale;
  }
  window_ = SDL_CreateWindow("Whisker #20", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640 * scale, 480 * scale,
                             SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!window_) {
    error = SDL_GetError();
    return false;
  }
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_TARGETTEXTURE);
  if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
  if (!renderer_) {
    error = SDL_GetError();
    return false;
  }
  SDL_StartTextInput();
  open_audio();
  return true;
}

namespace {
// The sound runs this far behind the picture: enough to ride out a late
// refresh, little enough to go unnoticed.
constexpr uint32_t audio_latency_bytes = Synth::sample_rate / 20 * 2;  // 50 ms
}  // namespace

void SdlHost::open_audio() {
  SDL_AudioSpec want{};
  want.freq = Synth::sample_rate;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 512;
  {
    // The sound libraries under SDL report a missing device at length on
    // standard error; we say it once, in one line.
    QuietStderr quiet;
    const bool ready = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (ready) audio_ = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
  }
  if (!audio_) {
    std::fprintf(stderr, "whisker: no sound (%s)\n", SDL_GetError());
    return;
  }
  SDL_PauseAudioDevice(audio_, 0);
}

void SdlHost::feed_audio(int64_t t_ns) {
  // Without a device there is nobody to hear it: no samples are made.
  if (!audio_) return;
  samples_.clear();
  synth_.render_until(t_ns, samples_);
  const uint32_t queued = SDL_GetQueuedAudioSize(audio_);
  // Keep about 50 ms queued: prime it after a gap, drop the excess after a
  // stall, so the sound stays in step with the virtual clock.
  if (queued == 0) {
    std::vector<int16_t> silence(audio_latency_bytes / 2, 0);
    SDL_QueueAudio(audio_, silence.data(), audio_latency_bytes);
  } else if (queued > 3 * audio_latency_bytes) {
    SDL_ClearQueuedAudio(audio_);
  }
  if (!samples_.empty())
    SDL_QueueAudio(audio_, samples_.data(), static_cast<uint32_t>(samples_.size() * sizeof(int16_t)));
}

void SdlHost::refresh(int64_t t_ns, const Display& display) {
  handle_events(display);
  feed_audio(t_ns);
  if (need_redraw_ || display.visual_serial() != presented_serial_) present(display);
  sync_wall_clock(t_ns);
}

void SdlHost::sync_wall_clock(int64_t t_ns) {
  const uint64_t now = wall_ns();
  if (!synced_) {
    synced_ = true;
    virtual_base_ = t_ns;
    wall_base_ns_ = now;
    return;
  }
  const int64_t due = static_cast<int64_t>(wall_base_ns_) + (t_ns - virtual_base_);
  const int64_t ahead = due - static_cast<int64_t>(now);
  if (ahead > 0) {
    timespec ts{static_cast<time_t>(ahead / 1'000'000'000), static_cast<long>(ahead % 1'000'000'000)};
    nanosleep(&ts, nullptr);
  } else if (-ahead > max_lag_ns) {
    virtual_base_ = t_ns;
    wall_base_ns_ = now;
  }
}

void SdlHost::present(const Display& display) {
  const Image img = display.visual_image();
  // Both textures are made once, at the largest size any mode needs, and
  // each picture uses their top-left corner: making them anew at every mode
  // switch left the graphics driver holding megabytes it did not give back.
  if (!native_) {
    native_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, max_page_w,
                                max_page_h);
    if (native_) SDL_SetTextureScaleMode(native_, SDL_ScaleModeNearest);
  }
  const SDL_Rect page{0, 0, std::min(img.width, max_page_w), std::min(img.height, max_page_h)};
  void* dst = nullptr;
  int pitch = 0;
  if (native_ && SDL_LockTexture(native_, &page, &dst, &pitch) == 0) {
    convert_to_argb({page.w, page.h, img.pixels}, static_cast<uint32_t*>(dst), pitch);
    SDL_UnlockTexture(native_);
  }
  int ww = 0, wh = 0;
  SDL_GetRendererOutputSize(renderer_, &ww, &wh);
  const SDL_Rect dest = picture_rect(ww, wh);
  // Nearest-neighbour to the largest whole multiple on each axis, then a
  // linear filter to the final size: even pixels at any window size.
  const int kx = std::max(1, dest.w / page.w), ky = std::max(1, dest.h / page.h);
  const SDL_Rect sharp{0, 0, page.w * kx, page.h * ky};
  // Room for the picture at any mode plus one row and column past it.
  const int cap_w = std::max(dest.w, max_page_w) + 1, cap_h = std::max(dest.h, max_page_h) + 1;
  if (!sharp_ || cap_w != sharp_w_ || cap_h != sharp_h_) {
    if (sharp_) SDL_DestroyTexture(sharp_);
    sharp_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, cap_w, cap_h);
    if (sharp_) SDL_SetTextureScaleMode(sharp_, SDL_ScaleModeLinear);
    sharp_w_ = cap_w;
    sharp_h_ = cap_h;
  }
  if (sharp_) {
    SDL_SetRenderTarget(renderer_, sharp_);
    SDL_RenderCopy(renderer_, native_, &page, &sharp);
    // The linear filter reads half a texel past the picture's right and
    // bottom edges; repeating the last column and row there gives it what
    // a texture of exactly the picture's size would (its edge, clamped).
    const SDL_Rect last_column{page.w - 1, 0, 1, page.h}, right{sharp.w, 0, 1, sharp.h};
    const SDL_Rect last_row{0, page.h - 1, page.w, 1}, below{0, sharp.h, sharp.w, 1};
    const SDL_Rect corner{page.w - 1, page.h - 1, 1, 1}, past{sharp.w, sharp.h, 1, 1};
    SDL_RenderCopy(renderer_, native_, &last_column, &right);
    SDL_RenderCopy(renderer_, native_, &last_row, &below);
    SDL_RenderCopy(renderer_, native_, &corner, &past);
    SDL_SetRenderTarget(renderer_, nullptr);
  }
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (sharp_)
    SDL_RenderCopy(renderer_, sharp_, &sharp, &dest);
  else
    SDL_RenderCopy(renderer_, native_, &page, &dest);
  SDL_RenderPresent(renderer_);
  presented_serial_ = display.visual_serial();
  need_redraw_ = false;
}

void SdlHost::present_final(const Display& display) {
  need_redraw_ = true;
  present(display);
}

void SdlHost::handle_events(const Display& display) {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT: throw ShowStopped{0, {}};
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
            e.window.event == SDL_WINDOWEVENT_RESIZED)
          need_redraw_ = true;
        break;
      case SDL_KEYDOWN: handle_key(e.key, display); break;
      case SDL_TEXTINPUT: push_text(e.text.text); break;
      default: break;
    }
  }
}

void SdlHost::handle_key(const SDL_KeyboardEvent& key, const Display& display) {
  const SDL_Keycode k = key.keysym.sym;
  const Uint16 mod = key.keysym.mod;
  // The window's own keys never reach the show.
  if (k == SDLK_F11 || ((k == SDLK_RETURN || k == SDLK_KP_ENTER) && (mod & KMOD_ALT))) {
    const bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    need_redraw_ = true;
    return;
  }
  if (k == SDLK_F5 && (mod & KMOD_CTRL)) {
    save_screenshot(display);
    return;
  }
  if (!keyboard_) return;
  uint8_t code = 0;
  if (k == SDLK_RETURN || k == SDLK_KP_ENTER) code = 13;
  else if (k == SDLK_BACKSPACE) code = 8;
  else if (k == SDLK_TAB) code = 9;
  else if (k == SDLK_ESCAPE) code = 27;
  else if ((mod & KMOD_CTRL) && k == SDLK_PAUSE) code = 3;  // Ctrl+Break
  else if ((mod & KMOD_CTRL) && k >= SDLK_a && k <= SDLK_z) code = static_cast<uint8_t>(k - SDLK_a + 1);
  if (code) {
    keyboard_->push({code, 0});
    return;
  }
  if (const int scan = scan_code(k)) keyboard_->push({0, static_cast<uint8_t>(scan)});
}

void SdlHost::push_text(const char* utf8) {
  if (!keyboard_) return;
  // Decode UTF-8; characters without a CP437 code are dropped.
  const auto* p = reinterpret_cast<const unsigned char*>(utf8);
  while (*p) {
    char32_t c = 0;
    int extra = 0;
    if (*p < 0x80) c = *p;
    else if ((*p & 0xE0) == 0xC0) c = *p & 0x1F, extra = 1;
    else if ((*p & 0xF0) == 0xE0) c = *p & 0x0F, extra = 2;
    else if ((*p & 0xF8) == 0xF0) c = *p & 0x07, extra = 3;
    else { ++p; continue; }
    ++p;
    bool ok = true;
    for (int i = 0; i < extra; ++i, ++p) {
      if ((*p & 0xC0) != 0x80) { ok = false; break; }
      c = (c << 6) | (*p & 0x3F);
    }
    if (!ok) continue;
    const int code = unicode_to_cp437(c);
    if (code > 0) keyboard_->push({static_cast<uint8_t>(code), 0});
  }
}

void SdlHost::speaker(int64_t t_ns, int frequency) {
  if (audio_) synth_.set_frequency(t_ns, frequency);
}

int64_t SdlHost::command_idle(Keyboard&, int, int64_t) {
  // Waiting for a child lets virtual time pass with the wall clock, so the
  // window keeps refreshing and its events are handled.
  const uint64_t now = wall_ns();
  const uint64_t since = last_idle_ns_ ? now - last_idle_ns_ : 5'000'000;
  last_idle_ns_ = now;
  return static_cast<int64_t>(since > 50'000'000 ? 50'000'000 : since);
}

void SdlHost::save_screenshot(const Display& display) {
  // The picture as a person sees it: 4:3, sharp, 1280x960.
  const std::vector<uint8_t> rgb = sharp_rgb(display.visual_image(), 1280, 960);
  char name[64];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(name, sizeof name, "whisker-%Y%m%d-%H%M%S.png", &local);
  const std::string path = start_directory_ + "/" + name;
  std::string error;
  if (write_rgb_png(path, 1280, 960, rgb, &error))
    std::fprintf(stderr, "whisker: screenshot saved as %s\n", path.c_str());
  else
    std::fprintf(stderr, "whisker: no screenshot: %s\n", error.c_str());
}

}  // namespace whisker
