/*
 * Turns colour indices into 32-bit pixels by lookup: a table of 16 words for each format is built
 * on the first call and kept, and the pixel loop then runs the same way for both formats.
 */
#include "host/common/palette.h"

#include <cstddef>
#include <cstring>

namespace whisker {

namespace {

// The 16 colours as the 4 bytes each format lays down in memory.
struct Table {
  uint32_t colour[16];
  explicit Table(PixelFormat format) {
    for (int i = 0; i < 16; ++i) {
      const uint32_t rgb = default_palette[static_cast<size_t>(i)];
      if (format == PixelFormat::argb32) {
        colour[i] = 0xFF000000u | rgb;
      } else {
        // Copied as bytes, so memory holds R, G, B, A in that order whatever the machine's byte
        // order.
        const uint8_t bytes[4] = {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                                  static_cast<uint8_t>(rgb), 0xFF};
        std::memcpy(&colour[i], bytes, 4);
      }
    }
  }
};

}  // namespace

void convert_palette(const Image& img, void* dst, int pitch, PixelFormat format) {
  static const Table argb(PixelFormat::argb32), rgba(PixelFormat::rgba8);
  const uint32_t* lut = (format == PixelFormat::argb32 ? argb : rgba).colour;
  for (int y = 0; y < img.height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(dst) + static_cast<ptrdiff_t>(y) * pitch);
    const uint8_t* src = img.pixels + static_cast<size_t>(y) * static_cast<size_t>(img.width);
    // The mask keeps the lookup inside the table: an index of 17 reads entry 1.
    for (int x = 0; x < img.width; ++x) row[x] = lut[src[x] & 15];
  }
}

}  // namespace whisker
