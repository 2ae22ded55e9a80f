// bare_sdl FPS SECONDS [gpu|surface] [WxH]: the least a window program of
// the show's shape does, for the window figures to be measured against.
// Opens a 1280x960 window and, FPS times a second for SECONDS, fills a WxH
// picture (default 320x200, the wireframe's mode) that differs every frame,
// scales it to the window in the show's two steps (nearest neighbour to the
// whole multiple, then linear to the 4:3 area) and presents it:
//   gpu      through SDL's renderer (textures, a render target), as the
//            show's GPU path does;
//   surface  through the window surface with SDL's own software scaling
//            (SDL_BlitScaled, then SDL_SoftStretchLinear), no OpenGL.
#include <SDL.h>
#include <time.h>

#include <algorithm>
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

// A picture that differs every frame: a grey that steps through 15 shades.
void fill(void* pixels, int pitch, int w, int h, uint64_t n) {
  const uint32_t c = 0xFF000000u | (0x111111u * static_cast<uint32_t>(1 + n % 15));
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
    for (int x = 0; x < w; ++x) row[x] = c;
  }
}

int fail(const char* what) {
  std::fprintf(stderr, "bare_sdl: %s: %s\n", what, SDL_GetError());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const double fps = argc > 1 ? std::atof(argv[1]) : 60;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 5;
  const bool surface = argc > 3 && std::strcmp(argv[3], "surface") == 0;
  int w = 320, h = 200;
  if (argc > 4 && std::sscanf(argv[4], "%dx%d", &w, &h) != 2) w = 0;
  if (fps <= 0 || seconds <= 0 || w <= 0 || h <= 0 || (argc > 3 && !surface && std::strcmp(argv[3], "gpu") != 0)) {
    std::fprintf(stderr, "usage: bare_sdl FPS SECONDS [gpu|surface] [WxH]\n");
    return 2;
  }
  if (surface) SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return fail("init");
  SDL_Window* window = SDL_CreateWindow("bare_sdl", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1280, 960,
                                        SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!window) return fail("window");
  const int ww = 1280, wh = 960;
  const int kx = std::max(1, ww / w), ky = std::max(1, wh / h);

  SDL_Renderer* renderer = nullptr;
  SDL_Texture *native = nullptr, *sharp = nullptr;
  SDL_Surface *source = nullptr, *enlarged = nullptr;
  if (surface) {
    source = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    enlarged = SDL_CreateRGBSurfaceWithFormat(0, w * kx, h * ky, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!source || !enlarged || !SDL_GetWindowSurface(window)) return fail("surface");
  } else {
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_TARGETTEXTURE);
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
    if (!renderer) return fail("renderer");
    native = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    sharp = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w * kx, h * ky);
    if (!native || !sharp) return fail("texture");
    SDL_SetTextureScaleMode(native, SDL_ScaleModeNearest);
    SDL_SetTextureScaleMode(sharp, SDL_ScaleModeLinear);
  }

  const uint64_t start = wall_ns();
  const uint64_t period = static_cast<uint64_t>(1e9 / fps);
  const auto frames = static_cast<uint64_t>(fps * seconds);
  for (uint64_t n = 0; n < frames; ++n) {
    SDL_Event e;
    while (SDL_PollEvent(&e))
      if (e.type == SDL_QUIT) n = frames;
    if (surface) {
      fill(source->pixels, source->pitch, w, h, n);
      SDL_BlitScaled(source, nullptr, enlarged, nullptr);
      SDL_Surface* s = SDL_GetWindowSurface(window);
      SDL_Rect dest{0, 0, s->w, s->h};
      SDL_SoftStretchLinear(enlarged, nullptr, s, &dest);
      SDL_UpdateWindowSurface(window);
    } else {
      void* pixels = nullptr;
      int pitch = 0;
      if (SDL_LockTexture(native, nullptr, &pixels, &pitch) == 0) {
        fill(pixels, pitch, w, h, n);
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
    }
    const uint64_t due = start + (n + 1) * period, now = wall_ns();
    if (due > now) {
      const uint64_t ahead = due - now;
      timespec ts{static_cast<time_t>(ahead / 1'000'000'000), static_cast<long>(ahead % 1'000'000'000)};
      nanosleep(&ts, nullptr);
    }
  }
  if (enlarged) SDL_FreeSurface(enlarged);
  if (source) SDL_FreeSurface(source);
  if (sharp) SDL_DestroyTexture(sharp);
  if (native) SDL_DestroyTexture(native);
  if (renderer) SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
