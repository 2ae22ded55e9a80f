#pragma once
// Code page 437 glyphs in the three cell heights the display uses. The
// tables are rendered from Debian's fonts-pc at build time (tools/fontgen).
#include <cstdint>

namespace whisker::font {

extern const uint8_t bios_8x8[256][8];    // modes 7 and 8
extern const uint8_t ega_8x14[256][14];   // mode 9
extern const uint8_t vga_8x16[256][16];   // mode 12 and the text mode

// The rows of a glyph, top first, bit 7 the leftmost pixel; height is 8, 14
// or 16 (anything else gives the 16-row table).
const uint8_t* glyph(int height, uint8_t code);

}  // namespace whisker::font
