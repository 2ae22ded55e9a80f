/*
 * Picks the table by cell height; a byte code always stays within its 256 glyphs.
 */
#include "services/font.h"

namespace whisker::font {

const uint8_t* glyph(int height, uint8_t code) {
  switch (height) {
    case 8: return bios_8x8[code];
    case 14: return ega_8x14[code];
    default: return vga_8x16[code];
  }
}

}  // namespace whisker::font
