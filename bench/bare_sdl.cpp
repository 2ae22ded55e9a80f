// bare_sdl FPS SECONDS: the least a window program of the show's shape does.
// Opens a 1280x960 window and, FPS times a second for SECONDS, fills a
// 640x480 streaming texture, scales it to the window in the same two steps
// as the show's window (nearest neighbour to a whole multiple, then linear)
// and presents it. The window figures of the show are measured against it.
#include <SDL.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

uint64_t wall_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000ull + static_cast<uint64_t>(ts.tv_nsec);
}

}  // namespace

int main(int argc, char** argv) {
  const double fps = argc > 1 ? std::atof(argv[1]) : 60;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 5;
  if (fps <= 0 || seconds <= 0) {
    std::fprintf(stderr, "usage: bare_sdl FPS SECONDS\n");
    return 2;
  }
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    std::fprintf(stderr, "bare_sdl: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* window = SDL_CreateWindow("bare_sdl", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1280, 960,
                                        SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_TARGETTEXTURE) : nullptr;
  if (window && !renderer)
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
  if (!renderer) {
    std::fprintf(stderr, "bare_sdl: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Texture* native = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 640, 480);
  SDL_SetTextureScaleMode(native, SDL_ScaleModeNearest);
  int ww = 0, wh = 0;
  SDL_GetRendererOutputSize(renderer, &ww, &wh);
  const int k = ww / 640 < 1 ? 1 : ww / 640;
  SDL_Texture* sharp = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, 640 * k, 480 * k);
  SDL_SetTextureScaleMode(sharp, SDL_ScaleModeLinear);

  const uint64_t start = wall_ns();
  const uint64_t period = static_cast<uint64_t>(1e9 / fps);
  const auto frames = static_cast<uint64_t>(fps * seconds);
  for (uint64_t n = 0; n < frames; ++n) {
    SDL_Event e;
    while (SDL_PollEvent(&e))
      if (e.type == SDL_QUIT) n = frames;
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(native, nullptr, &pixels, &pitch) == 0) {
      // A picture that differs every frame: a grey that steps through 16 shades.
      const uint32_t c = 0xFF000000u | (0x111111u * static_cast<uint32_t>(1 + n % 15));
      for (int y = 0; y < 480; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
        for (int x = 0; x < 640; ++x) row[x] = c;
      }
      SDL_UnlockTexture(native);
    }
    SDL_SetRenderTarget(renderer, sharp);
    SDL_RenderCopy(renderer, native, nullptr, nullptr);
    SDL_SetRenderTarget(renderer, nullptr);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    const SDL_Rect dest{0, 0, ww, wh};
    SDL_RenderCopy(renderer, sharp, nullptr, &dest);
    SDL_RenderPresent(renderer);
    const uint64_t due = start + (n + 1) * period, now = wall_ns();
    if (due > now) {
      const uint64_t ahead = due - now;
      timespec ts{static_cast<time_t>(ahead / 1'000'000'000), static_cast<long>(ahead % 1'000'000'000)};
      nanosleep(&ts, nullptr);
    }
  }
  SDL_DestroyTexture(sharp);
  SDL_DestroyTexture(native);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
