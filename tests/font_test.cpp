#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "services/cp437.h"
#include "services/font.h"

namespace {

using whisker::font::glyph;

std::vector<uint8_t> rows_of(int height, uint8_t code) {
  const uint8_t* g = glyph(height, code);
  return std::vector<uint8_t>(g, g + height);
}

constexpr std::array<int, 3> heights = {8, 14, 16};

TEST(Font, LetterAInVgaAndBios) {
  EXPECT_EQ(rows_of(16, 'A'), (std::vector<uint8_t>{0x00, 0x00, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE, 0xC6, 0xC6,
                                                    0xC6, 0xC6, 0x00, 0x00, 0x00, 0x00}));
  EXPECT_EQ(rows_of(8, 'A'), (std::vector<uint8_t>{0x30, 0x78, 0xCC, 0xCC, 0xFC, 0xCC, 0xCC, 0x00}));
}

TEST(Font, LightShadeAlternatesInVga) {
  for (int r = 0; r < 16; ++r) EXPECT_EQ(glyph(16, 0xB0)[r], r % 2 == 0 ? 0x11 : 0x44) << "row " << r;
}

// Glyphs whose every row is the same in all three heights.
TEST(Font, UniformGlyphsInEveryHeight) {
  struct Case {
    uint8_t code;
    uint8_t row;
  };
  const Case cases[] = {
      {0x00, 0x00},  // blank by definition
      {0x20, 0x00},  // space
      {0xFF, 0x00},  // no-break space
      {0xDB, 0xFF},  // full block
      {0xDD, 0xF0},  // left half block
      {0xDE, 0x0F},  // right half block
  };
  for (int h : heights)
    for (const Case& c : cases)
      EXPECT_EQ(rows_of(h, c.code), std::vector<uint8_t>(static_cast<size_t>(h), c.row))
          << "code " << int(c.code) << " height " << h;
}

// The box-drawing horizontal line is one full row, the rest empty; the
// vertical line is the same column on every row. Both must join their
// neighbours, so they touch the cell edges.
TEST(Font, BoxLinesSpanTheCell) {
  for (int h : heights) {
    int full = 0, empty = 0;
    for (int r = 0; r < h; ++r) {
      const uint8_t v = glyph(h, 0xC4)[r];
      full += v == 0xFF;
      empty += v == 0x00;
    }
    EXPECT_EQ(full, 1) << "height " << h;
    EXPECT_EQ(empty, h - 1) << "height " << h;
    const uint8_t column = glyph(h, 0xB3)[0];
    EXPECT_NE(column, 0) << "height " << h;
    for (int r = 0; r < h; ++r) EXPECT_EQ(glyph(h, 0xB3)[r], column) << "height " << h << " row " << r;
  }
}

// The upper and lower half blocks tile the cell without overlap. The IBM
// ROMs split them at row 4, 7 and 7 (so the 16-row lower half is 9 rows).
TEST(Font, UpperAndLowerHalvesTileTheCell) {
  struct Case {
    int height;
    int split;
  };
  for (const Case c : {Case{8, 4}, Case{14, 7}, Case{16, 7}})
    for (int r = 0; r < c.height; ++r) {
      const uint8_t upper = glyph(c.height, 0xDF)[r], lower = glyph(c.height, 0xDC)[r];
      EXPECT_EQ(upper, r < c.split ? 0xFF : 0x00) << "height " << c.height << " row " << r;
      EXPECT_EQ(upper ^ lower, 0xFF) << "height " << c.height << " row " << r;
    }
}

// Every code other than the blanks draws something: a glyph lost in
// rendering would show as an empty cell.
TEST(Font, EveryNonBlankCodeHasPixels) {
  for (int h : heights)
    for (int code = 1; code < 256; ++code) {
      if (code == 0x20 || code == 0xFF) continue;
      bool any = false;
      for (int r = 0; r < h; ++r) any = any || glyph(h, static_cast<uint8_t>(code))[r] != 0;
      EXPECT_TRUE(any) << "code " << code << " height " << h;
    }
}

TEST(Font, UnknownHeightGivesTheVgaTable) {
  EXPECT_EQ(glyph(12, 'A'), whisker::font::vga_8x16['A']);
  EXPECT_EQ(glyph(14, 'A'), whisker::font::ega_8x14['A']);
}

TEST(Cp437, KnownCodes) {
  struct Case {
    uint8_t code;
    char32_t ch;
  };
  const Case cases[] = {
      {0x00, 0x0000}, {0x01, 0x263A}, {0x07, 0x2022}, {0x0D, 0x266A}, {0x1F, 0x25BC},
      {0x20, 0x0020}, {0x41, 0x0041}, {0x7E, 0x007E}, {0x7F, 0x2302}, {0x80, 0x00C7},
      {0x9E, 0x20A7}, {0xB0, 0x2591}, {0xC4, 0x2500}, {0xDB, 0x2588}, {0xDE, 0x2590},
      {0xE1, 0x00DF}, {0xF9, 0x2219}, {0xFA, 0x00B7}, {0xFE, 0x25A0}, {0xFF, 0x00A0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(whisker::cp437_to_unicode(c.code), c.ch) << "code " << int(c.code);
    if (c.code != 0) {
      EXPECT_EQ(whisker::unicode_to_cp437(c.ch), c.code) << "code " << int(c.code);
    }
  }
}

// Every code but 0 names a distinct character that leads back to it.
TEST(Cp437, RoundTripsEveryCode) {
  for (int code = 1; code < 256; ++code) {
    const char32_t ch = whisker::cp437_to_unicode(static_cast<uint8_t>(code));
    EXPECT_GE(ch, char32_t{0x20}) << "code " << code;
    EXPECT_EQ(whisker::unicode_to_cp437(ch), code) << "code " << code;
  }
}

TEST(Cp437, CharactersWithoutACode) {
  const char32_t none[] = {0x0000, 0x0001, 0x0008, 0x0009, 0x000A, 0x000D, 0x001B, 0x001F,
                           0x007F, 0x0080, 0x009F, 0x00C0, 0x20AC, 0x1F600, 0x110000};
  for (char32_t c : none) EXPECT_EQ(whisker::unicode_to_cp437(c), -1) << "U+" << std::hex << uint32_t(c);
}

}  // namespace
