/*
 * Turns palette indices into opaque 32-bit pixels through a table built once, on the first
 * conversion.
 */
#include "host/argb.h"

#include <cstddef>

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
    // Pitch counts bytes, so the row offset is added to a byte pointer, not to dst.
    auto* row = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(dst) + static_cast<ptrdiff_t>(y) * pitch);
    const uint8_t* src = img.pixels + static_cast<size_t>(y) * static_cast<size_t>(img.width);
    // The mask keeps the lookup inside the table: 17 reads entry 1.
    for (int x = 0; x < img.width; ++x) row[x] = lut.colour[src[x] & 15];
  }
}

}  // namespace whisker
