// Preloaded into a window program by ./benchmark: writes the wall-clock time
// of every presented frame, one nanosecond count a line, to the file named
// by PRESENT_LOG. A frame is an SDL_RenderPresent (the GPU path) or an
// update of the window surface (the surface path, whole or some rows). The
// program itself is left as it is, and the show and the bare programs are
// measured the same way.
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

struct SDL_Renderer;
struct SDL_Window;
struct SDL_Rect;

namespace {

void log_present() {
  static const int log_fd = [] {
    const char* path = std::getenv("PRESENT_LOG");
    return path ? ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
  }();
  if (log_fd < 0) return;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  char line[32];
  const int n = std::snprintf(line, sizeof line, "%lld%09ld\n", static_cast<long long>(ts.tv_sec), ts.tv_nsec);
  if (n > 0 && ::write(log_fd, line, static_cast<size_t>(n)) < 0) {
    // The figures miss a frame; the program goes on regardless.
  }
}

template <class F>
F real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" void SDL_RenderPresent(SDL_Renderer* renderer) {
  static const auto next = real<void (*)(SDL_Renderer*)>("SDL_RenderPresent");
  if (next) next(renderer);
  log_present();
}

extern "C" int SDL_UpdateWindowSurface(SDL_Window* window) {
  static const auto next = real<int (*)(SDL_Window*)>("SDL_UpdateWindowSurface");
  const int rc = next ? next(window) : -1;
  log_present();
  return rc;
}

extern "C" int SDL_UpdateWindowSurfaceRects(SDL_Window* window, const SDL_Rect* rects, int n) {
  static const auto next = real<int (*)(SDL_Window*, const SDL_Rect*, int)>("SDL_UpdateWindowSurfaceRects");
  const int rc = next ? next(window, rects, n) : -1;
  log_present();
  return rc;
}
