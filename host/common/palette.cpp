#include "host/common/palette.h"

#include <algorithm>
#include <cstddef>

#include "host/common/sharp_scaler.h"

namespace whisker {

namespace {

struct ArgbTable {
  uint32_t colour[16];
  ArgbTable() {
    for (int i = 0; i < 16; ++i) colour[i] = 0xFF000000u | default_palette[static_cast<size_t>(i)];
  }
};

}  // namespace

void convert_to_argb(const Image& img, uint32_t* dst, int pitch) {
  static const ArgbTable lut;
  for (int y = 0; y < img.height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(dst) + static_cast<ptrdiff_t>(y) * pitch);
    const uint8_t* src = img.pixels + static_cast<size_t>(y) * static_cast<size_t>(img.width);
    for (int x = 0; x < img.width; ++x) row[x] = lut.colour[src[x] & 15];
  }
}

}  // namespace whisker

namespace whisker {

std::vector<uint8_t> sharp_rgb(const Image& img, int out_w, int out_h) {
  std::vector<uint8_t> rgb(static_cast<size_t>(std::max(out_w, 0)) * static_cast<size_t>(std::max(out_h, 0)) * 3);
  if (!img.pixels || img.width <= 0 || img.height <= 0 || rgb.empty()) return rgb;
  std::vector<uint32_t> argb(static_cast<size_t>(img.width) * static_cast<size_t>(img.height));
  convert_to_argb(img, argb.data(), img.width * 4);
  std::vector<uint32_t> out(static_cast<size_t>(out_w) * static_cast<size_t>(out_h));
  SharpScaler scaler;
  scaler.configure(img.width, img.height, out_w, out_h);
  scaler.clear_bars(out.data(), out_w * 4);
  scaler.scale(argb.data(), img.width * 4, out.data(), out_w * 4);
  for (size_t i = 0; i < out.size(); ++i) {
    rgb[3 * i] = static_cast<uint8_t>(out[i] >> 16);
    rgb[3 * i + 1] = static_cast<uint8_t>(out[i] >> 8);
    rgb[3 * i + 2] = static_cast<uint8_t>(out[i]);
  }
  return rgb;
}

}  // namespace whisker
