// Preloaded into a window program by ./bench: writes the wall-clock time of
// every SDL_RenderPresent, one nanosecond count a line, to the file named by
// PRESENT_LOG. The program itself is left as it is, and the show and the
// bare program are measured the same way.
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

struct SDL_Renderer;

extern "C" void SDL_RenderPresent(SDL_Renderer* renderer) {
  using Present = void (*)(SDL_Renderer*);
  static const Present real = reinterpret_cast<Present>(dlsym(RTLD_NEXT, "SDL_RenderPresent"));
  static const int log_fd = [] {
    const char* path = std::getenv("PRESENT_LOG");
    return path ? ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
  }();
  if (real) real(renderer);
  if (log_fd >= 0) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    char line[32];
    const int n = std::snprintf(line, sizeof line, "%lld%09ld\n", static_cast<long long>(ts.tv_sec), ts.tv_nsec);
    if (n > 0 && ::write(log_fd, line, static_cast<size_t>(n)) < 0) {
      // The figures miss a frame; the program goes on regardless.
    }
  }
}
