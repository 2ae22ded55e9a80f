#include "host/window/sdl_present.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "host/common/palette.h"
#include "host/window/quiet_stderr.h"

namespace whisker {

namespace {

// A device node a hardware GL driver could draw with.
bool graphics_device_present() {
  if (access("/dev/nvidia0", F_OK) == 0) return true;
  DIR* dir = opendir("/dev/dri");
  if (!dir) return false;
  bool found = false;
  while (const dirent* e = readdir(dir)) {
    if (std::strncmp(e->d_name, "renderD", 7) == 0 || std::strncmp(e->d_name, "card", 4) == 0) found = true;
  }
  closedir(dir);
  return found;
}

bool software_gl(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* soft : {"llvmpipe", "softpipe", "swrast", "software"})
    if (name.find(soft) != std::string::npos) return true;
  return false;
}

// In the probing child: the GL renderer string of a hidden window's context.
[[noreturn]] void probe_child(int out) {
  QuietStderr quiet;
  std::string name;
  if (SDL_Init(SDL_INIT_VIDEO) == 0) {
    SDL_Window* w = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext gl = w ? SDL_GL_CreateContext(w) : nullptr;
    using GetString = const unsigned char* (*)(unsigned);
    const auto get = gl ? reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString")) : nullptr;
    constexpr unsigned gl_renderer = 0x1F01;
    if (const unsigned char* s = get ? get(gl_renderer) : nullptr) name = reinterpret_cast<const char*>(s);
  }
  if (!name.empty() && write(out, name.data(), name.size()) < 0) _exit(1);
  _exit(0);
}

}  // namespace

bool gpu_available(std::string& why) {
  if (!graphics_device_present()) {
    why = "no graphics device";
    return false;
  }
  int fds[2];
  if (pipe(fds) != 0) {
    why = "cannot ask the GL driver";
    return false;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    probe_child(fds[1]);
  }
  close(fds[1]);
  std::string name;
  if (pid > 0) {
    // A driver that hangs must not hold the show: give it two seconds.
    char buf[256];
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, 2000) > 0) {
      const ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      name.append(buf, static_cast<size_t>(n));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  close(fds[0]);
  if (name.empty()) {
    why = "no GL driver answered";
    return false;
  }
  why = "GL renderer " + name;
  return !software_gl(name);
}

namespace {

// The largest page of any mode.
constexpr int max_page_w = 720, max_page_h = 480;

class GpuPresenter : public Presenter {
 public:
  explicit GpuPresenter(SDL_Renderer* renderer) : renderer_(renderer) {}
  ~GpuPresenter() override {
    if (sharp_) SDL_DestroyTexture(sharp_);
    if (native_) SDL_DestroyTexture(native_);
    SDL_DestroyRenderer(renderer_);
  }
  const char* name() const override { return "gpu"; }

  void present(const Picture& picture, const Picture*) override {
    // Both textures are made once, at the largest size any mode needs, and
    // each picture uses their top-left corner: making them anew at every
    // mode switch left the graphics driver holding megabytes it did not
    // give back.
    if (!native_) {
      native_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, max_page_w,
                                  max_page_h);
      if (native_) SDL_SetTextureScaleMode(native_, SDL_ScaleModeNearest);
    }
    const SDL_Rect page{0, 0, std::min(picture.width, max_page_w), std::min(picture.height, max_page_h)};
    void* dst = nullptr;
    int pitch = 0;
    if (native_ && SDL_LockTexture(native_, &page, &dst, &pitch) == 0) {
      convert_to_argb({page.w, page.h, picture.pixels.data()}, static_cast<uint32_t*>(dst), pitch);
      SDL_UnlockTexture(native_);
    }
    int ww = 0, wh = 0;
    SDL_GetRendererOutputSize(renderer_, &ww, &wh);
    const PixelRect fit = fit_aspect(ww, wh);
    const SDL_Rect dest{fit.x, fit.y, fit.w, fit.h};
    // Nearest-neighbour to the smallest whole multiple at or above the final
    // size on each axis, then a linear filter down to it: even pixels at any
    // window size, and only the seams between them blend (the CPU path's
    // SharpScaler::Step::covering). A
    // window larger than the desktop cannot be seen whole, so the sharp copy
    // is never made larger than the desktop: a window made huge and back
    // would otherwise hold (and keep) a texture of its largest size.
    SDL_DisplayMode desktop{};
    SDL_Window* window = SDL_RenderGetWindow(renderer_);
    const bool known = window && SDL_GetDesktopDisplayMode(std::max(0, SDL_GetWindowDisplayIndex(window)), &desktop) == 0;
    const int useful_w = known ? std::min(dest.w, std::max(desktop.w, max_page_w)) : dest.w;
    const int useful_h = known ? std::min(dest.h, std::max(desktop.h, max_page_h)) : dest.h;
    const int pw = std::max(page.w, 1), ph = std::max(page.h, 1);
    const int kx = std::max(1, (useful_w + pw - 1) / pw), ky = std::max(1, (useful_h + ph - 1) / ph);
    const SDL_Rect sharp{0, 0, page.w * kx, page.h * ky};
    // Room for the picture at any mode (a multiple at or above the useful
    // size is less than one page more) plus one row and column past it;
    // made anew, smaller, when the window shrinks.
    const int cap_w = useful_w + max_page_w + 1, cap_h = useful_h + max_page_h + 1;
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
  }

 private:
  SDL_Renderer* renderer_;
  SDL_Texture* native_ = nullptr;  // the page at the mode's resolution (top-left corner)
  SDL_Texture* sharp_ = nullptr;   // whole-multiple nearest-neighbour copy (top-left corner)
  int sharp_w_ = 0, sharp_h_ = 0;  // the size sharp_ was made for
};

class SurfacePresenter : public Presenter {
 public:
  explicit SurfacePresenter(SDL_Window* window) : window_(window) {}
  const char* name() const override { return "software"; }

  void present(const Picture& picture, const Picture* on_screen) override {
    SDL_Surface* s = SDL_GetWindowSurface(window_);
    if (!s || picture.width <= 0 || picture.height <= 0) return;
    // A new surface (the window was made or resized) starts empty: the bars
    // are painted once here, and never again until the next size.
    const bool new_surface = s != surface_ || s->w != surface_w_ || s->h != surface_h_;
    surface_ = s;
    surface_w_ = s->w;
    surface_h_ = s->h;
    const bool new_shape = picture.width != scaler_.src_width() || picture.height != scaler_.src_height();
    scaler_.configure(picture.width, picture.height, s->w, s->h, {}, SharpScaler::Step::covering);
    const bool whole = new_surface || new_shape || !on_screen;

    // The window surface is 32-bit xRGB on every desktop we know; anything
    // else is scaled aside and converted.
    const bool direct = s->format->BytesPerPixel == 4 && s->format->Rmask == 0xFF0000u &&
                        s->format->Gmask == 0xFF00u && s->format->Bmask == 0xFFu;
    if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) return;
    uint32_t* target = static_cast<uint32_t*>(s->pixels);
    int pitch = s->pitch;
    if (!direct) {
      const size_t need = static_cast<size_t>(s->w) * static_cast<size_t>(s->h);
      // A window made smaller gives back what its larger size took.
      if (staging_.capacity() > 2 * need) std::vector<uint32_t>().swap(staging_);
      staging_.resize(need);
      target = staging_.data();
      pitch = s->w * 4;
    }
    if (new_surface) scaler_.clear_bars(target, pitch);

    runs_.clear();
    if (whole)
      runs_.push_back({0, picture.height});
    else
      // Runs fewer than 8 rows apart go to the window as one rectangle:
      // a few unchanged rows cost less than another rectangle.
      runs_ = changed_rows(on_screen->image(), picture.image(), 8);
    argb_.resize(static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height));
    rects_.clear();
    const PixelRect area = scaler_.picture();
    for (const SourceRows& run : runs_) {
      const size_t at = static_cast<size_t>(run.first) * static_cast<size_t>(picture.width);
      convert_to_argb({picture.width, run.end - run.first, picture.pixels.data() + at}, argb_.data() + at,
                      picture.width * 4);
      const RowSpan rows = scaler_.scale(argb_.data(), picture.width * 4, target, pitch, run.first, run.end);
      if (!rows.empty()) rects_.push_back({area.x, rows.first, area.w, rows.end - rows.first});
    }
    if (!direct) {
      const auto copy_rows = [&](int y, int h) {
        SDL_ConvertPixels(s->w, h, SDL_PIXELFORMAT_ARGB8888, staging_.data() + static_cast<size_t>(y) * s->w,
                          s->w * 4, s->format->format, static_cast<uint8_t*>(s->pixels) + static_cast<ptrdiff_t>(y) * s->pitch,
                          s->pitch);
      };
      if (whole) copy_rows(0, s->h);
      else for (const SDL_Rect& r : rects_) copy_rows(r.y, r.h);
    }
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    if (whole)
      SDL_UpdateWindowSurface(window_);
    else if (!rects_.empty())
      SDL_UpdateWindowSurfaceRects(window_, rects_.data(), static_cast<int>(rects_.size()));
  }

 private:
  SDL_Window* window_;
  SDL_Surface* surface_ = nullptr;
  int surface_w_ = 0, surface_h_ = 0;
  SharpScaler scaler_;
  std::vector<uint32_t> argb_;     // the picture as 0xAARRGGBB
  std::vector<uint32_t> staging_;  // for a surface that is not 32-bit xRGB
  std::vector<SourceRows> runs_;
  std::vector<SDL_Rect> rects_;
};

}  // namespace

std::unique_ptr<Presenter> make_gpu_presenter(SDL_Window* window, std::string& error) {
  SDL_Renderer* r = SDL_CreateRenderer(window, -1, SDL_RENDERER_TARGETTEXTURE);
  if (!r) r = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
  if (!r) {
    error = SDL_GetError();
    return nullptr;
  }
  return std::make_unique<GpuPresenter>(r);
}

std::unique_ptr<Presenter> make_surface_presenter(SDL_Window* window, std::string& error) {
  if (!SDL_GetWindowSurface(window)) {
    error = SDL_GetError();
    return nullptr;
  }
  return std::make_unique<SurfacePresenter>(window);
}

}  // namespace whisker
