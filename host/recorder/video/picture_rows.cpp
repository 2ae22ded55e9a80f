#include "host/recorder/video/picture_rows.h"

#include <cstddef>

namespace whisker {

void rgb_rows_to_gbr(const uint32_t* rgb, int width, int first_row, int end_row, AVFrame* f) {
  for (int y = first_row; y < end_row; ++y) {
    const uint32_t* in = rgb + static_cast<ptrdiff_t>(y) * width;
    uint8_t* g = f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0];
    uint8_t* b = f->data[1] + static_cast<ptrdiff_t>(y) * f->linesize[1];
    uint8_t* r = f->data[2] + static_cast<ptrdiff_t>(y) * f->linesize[2];
    for (int x = 0; x < width; ++x) {
      const uint32_t c = in[x];
      g[x] = static_cast<uint8_t>(c >> 8);
      b[x] = static_cast<uint8_t>(c);
      r[x] = static_cast<uint8_t>(c >> 16);
    }
  }
}

// Plain loops over plain arrays, so the compiler makes them wide.
void rgb_rows_to_yuv420(const uint32_t* rgb, int width, int first_row, int end_row, AVFrame* f) {
  for (int y = first_row; y < end_row; y += 2) {
    const uint32_t* r0 = rgb + static_cast<ptrdiff_t>(y) * width;
    const uint32_t* r1 = r0 + width;
    for (int k = 0; k < 2; ++k) {
      const uint32_t* in = k ? r1 : r0;
      uint8_t* out = f->data[0] + static_cast<ptrdiff_t>(y + k) * f->linesize[0];
      for (int x = 0; x < width; ++x) {
        const uint32_t c = in[x];
        out[x] = static_cast<uint8_t>(
            16 + ((11966 * (c >> 16 & 0xFF) + 40254 * (c >> 8 & 0xFF) + 4064 * (c & 0xFF) + 32768) >> 16));
      }
    }
    uint8_t* u = f->data[1] + static_cast<ptrdiff_t>(y / 2) * f->linesize[1];
    uint8_t* v = f->data[2] + static_cast<ptrdiff_t>(y / 2) * f->linesize[2];
    for (int x = 0; x < width / 2; ++x) {
      const uint32_t a = r0[2 * x], b = r0[2 * x + 1], c = r1[2 * x], d = r1[2 * x + 1];
      const int rs = static_cast<int>((a >> 16 & 0xFF) + (b >> 16 & 0xFF) + (c >> 16 & 0xFF) + (d >> 16 & 0xFF));
      const int gs = static_cast<int>((a >> 8 & 0xFF) + (b >> 8 & 0xFF) + (c >> 8 & 0xFF) + (d >> 8 & 0xFF));
      const int bs = static_cast<int>((a & 0xFF) + (b & 0xFF) + (c & 0xFF) + (d & 0xFF));
      // The four pixels' sums: a quarter of the coefficient each. Each
      // chroma sample is its 2x2 block's mean (centre-sited).
      u[x] = static_cast<uint8_t>(128 + ((-6596 * rs - 22188 * gs + 28784 * bs + (1 << 17)) >> 18));
      v[x] = static_cast<uint8_t>(128 + ((28784 * rs - 26145 * gs - 2639 * bs + (1 << 17)) >> 18));
    }
  }
}

}  // namespace whisker
