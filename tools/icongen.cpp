// icongen OUTPUT_DIR
//
// The program's icons, cut from its own picture: the ring burst as the show
// draws it at the time of day of the README's pictures, caught at the
// refresh where the rings first reach radius 180, so the whole disc with
// its two coloured rims stands free on the black screen. Outside the disc
// the icon is transparent; each size is the crop averaged by area in linear
// light, so no size is a blurred copy of another. Writes
// OUTPUT_DIR/whisker20-N.png for N = 16, 32, 48, 64, 128, 256, and
// OUTPUT_DIR/window_icon.cpp, the 64-pixel one's bytes for the window to
// set as its own icon (host/window/window_icon.h), so the window and the menu
// entry show the same picture.
#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/common/in_process_runner.h"
#include "scenes/show.h"
#include "services/display.h"
#include "services/errors.h"
#include "services/host.h"

namespace whisker {
namespace {

constexpr int centre_x = 320, centre_y = 200;  // where the rings grow from
constexpr int caught_radius = 180;
constexpr int half_side = 192;  // the crop: the disc and a narrow black margin
// The window's own icon: large enough for a dock, small enough for one
// _NET_WM_ICON property.
constexpr int window_icon_size = 64;

struct Caught {};

// Plays the show until the picture is there; never sleeps, makes no sound.
class IconHost : public Host {
 public:
  void refresh(int64_t, const Display& display) override {
    if (scene_ != 3) return;
    if (display.pixel(display.visual_page(), centre_x, centre_y - caught_radius) == 0) return;
    const Image image = display.visual_image();
    picture.assign(image.pixels, image.pixels + static_cast<size_t>(image.width) * image.height);
    width = image.width;
    throw Caught{};
  }
  void speaker(int64_t, int) override {}
  void scene_begins(const SceneInfo& scene, const Display&) override {
    scene_ = scene.number;
    if (scene_ > 3) throw ShowStopped{1, "the rings never reached their radius"};
  }
  void key_wanted(Keyboard&, const Wait&) override { throw ShowStopped{1, "the show asked for a key"}; }
  TimeOfDay time_of_day() override { return {12, 34, 56, 78}; }
  // The show stops at its first key, long before it runs a command.
  CommandRunner& command_runner() override { return runner_; }

  std::vector<uint8_t> picture;
  int width = 0;

 private:
  int scene_ = 0;
  InProcessRunner runner_;
};

double to_linear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
double to_srgb(double v) { return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }

// The crop as premultiplied linear RGBA, 4 doubles a pixel.
std::vector<double> crop(const IconHost& host) {
  const int side = 2 * half_side;
  std::vector<double> out(static_cast<size_t>(side) * side * 4);
  // Everything farther out than the outermost ring is background.
  const double outer = caught_radius + 0.5;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const int sx = centre_x - half_side + x, sy = centre_y - half_side + y;
      const double dx = sx - centre_x, dy = sy - centre_y;
      double* p = &out[(static_cast<size_t>(y) * side + x) * 4];
      if (dx * dx + dy * dy > outer * outer) continue;
      const uint32_t rgb = default_palette[host.picture[static_cast<size_t>(sy) * host.width + sx]];
      p[0] = to_linear(((rgb >> 16) & 0xFF) / 255.0);
      p[1] = to_linear(((rgb >> 8) & 0xFF) / 255.0);
      p[2] = to_linear((rgb & 0xFF) / 255.0);
      p[3] = 1;
    }
  }
  return out;
}

// Averages `in` (side x side) down to size x size, each output pixel the
// exact area it covers.
std::vector<double> shrink(const std::vector<double>& in, int side, int size) {
  const double step = static_cast<double>(side) / size;
  auto weights = [&](int o, int i) {
    const double lo = o * step, hi = lo + step;
    const double a = std::max(lo, static_cast<double>(i)), b = std::min(hi, i + 1.0);
    return b > a ? (b - a) / step : 0.0;
  };
  std::vector<double> rows(static_cast<size_t>(side) * size * 4, 0.0);  // size wide, side high
  for (int y = 0; y < side; ++y)
    for (int ox = 0; ox < size; ++ox)
      for (int x = static_cast<int>(ox * step); x < std::min(side, static_cast<int>(std::ceil((ox + 1) * step))); ++x) {
        const double w = weights(ox, x);
        for (int c = 0; c < 4; ++c)
          rows[(static_cast<size_t>(y) * size + ox) * 4 + c] += w * in[(static_cast<size_t>(y) * side + x) * 4 + c];
      }
  std::vector<double> out(static_cast<size_t>(size) * size * 4, 0.0);
  for (int oy = 0; oy < size; ++oy)
    for (int y = static_cast<int>(oy * step); y < std::min(side, static_cast<int>(std::ceil((oy + 1) * step))); ++y) {
      const double w = weights(oy, y);
      for (int x = 0; x < size; ++x)
        for (int c = 0; c < 4; ++c)
          out[(static_cast<size_t>(oy) * size + x) * 4 + c] += w * rows[(static_cast<size_t>(y) * size + x) * 4 + c];
    }
  return out;
}

// Straight (not premultiplied) 8-bit sRGB with alpha, as PNG and SDL take it.
std::vector<uint8_t> to_rgba(int size, const std::vector<double>& premultiplied) {
  std::vector<uint8_t> rgba(static_cast<size_t>(size) * size * 4);
  for (size_t i = 0; i < rgba.size() / 4; ++i) {
    const double a = premultiplied[i * 4 + 3];
    for (int c = 0; c < 3; ++c) {
      const double v = a > 0 ? to_srgb(std::min(1.0, premultiplied[i * 4 + c] / a)) : 0;
      rgba[i * 4 + c] = static_cast<uint8_t>(std::lround(v * 255));
    }
    rgba[i * 4 + 3] = static_cast<uint8_t>(std::lround(std::min(1.0, a) * 255));
  }
  return rgba;
}

bool write_rgba_png(const std::string& path, int size, const std::vector<uint8_t>& rgba) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  for (int y = 0; y < size; ++y) png_write_row(png, &rgba[static_cast<size_t>(y) * size * 4]);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

bool write_window_icon(const std::string& path, int size, const std::vector<uint8_t>& rgba) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fprintf(f,
               "// Made by icongen: the %d-pixel icon, RGBA.\n"
               "#include \"host/window/window_icon.h\"\n\n"
               "namespace whisker {\n"
               "namespace {\n"
               "const unsigned char rgba[%zu] = {",
               size, rgba.size());
  for (size_t i = 0; i < rgba.size(); ++i) std::fprintf(f, "%s%u,", i % 16 ? "" : "\n", rgba[i]);
  std::fprintf(f,
               "\n};\n"
               "}  // namespace\n\n"
               "const WindowIcon window_icon{%d, rgba};\n\n"
               "}  // namespace whisker\n",
               size);
  return std::fclose(f) == 0;
}

}  // namespace
}  // namespace whisker

int main(int argc, char** argv) {
  using namespace whisker;
  if (argc != 2) {
    std::fprintf(stderr, "usage: icongen OUTPUT_DIR\n");
    return 2;
  }
  IconHost host;
  try {
    Services s(host);
    const ShowEnd end = play_show(s);
    if (end.stopped) {
      std::fprintf(stderr, "icongen: %s\n", end.reason.c_str());
      return 1;
    }
  } catch (const Caught&) {
  }
  if (host.picture.empty()) {
    std::fprintf(stderr, "icongen: the show ended before the rings\n");
    return 1;
  }
  const std::vector<double> disc = crop(host);
  for (int size : {16, 32, 48, 64, 128, 256}) {
    const std::string dir = argv[1];
    const std::string path = dir + "/whisker20-" + std::to_string(size) + ".png";
    const std::vector<uint8_t> rgba = to_rgba(size, shrink(disc, 2 * half_side, size));
    if (!write_rgba_png(path, size, rgba)) {
      std::fprintf(stderr, "icongen: cannot write %s\n", path.c_str());
      return 1;
    }
    if (size == window_icon_size && !write_window_icon(dir + "/window_icon.cpp", size, rgba)) {
      std::fprintf(stderr, "icongen: cannot write %s/window_icon.cpp\n", dir.c_str());
      return 1;
    }
  }
  return 0;
}
