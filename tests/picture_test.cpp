// The one rule for which rows of a picture changed (the window's rectangles,
// the page's band, the video's rescaled rows), and the picture's equality.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/common/palette.h"
#include "host/common/picture.h"

namespace whisker {
namespace {

Picture blank(int w, int h) { return Picture{0, w, h, std::vector<uint8_t>(static_cast<size_t>(w * h), 0)}; }

TEST(ChangedRows, AreFoundAndJoinedByTheGap) {
  const Picture before = blank(10, 40);
  Picture after = before;
  after.pixels[0] = 1;            // row 0
  after.pixels[3 * 10 + 9] = 1;   // row 3, its last column
  after.pixels[20 * 10] = 1;      // row 20
  after.pixels[39 * 10 + 5] = 1;  // the last row
  struct Case {
    int gap;
    std::vector<SourceRows> runs;
  } cases[] = {
      {1, {{0, 1}, {3, 4}, {20, 21}, {39, 40}}},
      {2, {{0, 1}, {3, 4}, {20, 21}, {39, 40}}},
      {3, {{0, 4}, {20, 21}, {39, 40}}},  // rows 1 and 3: two rows apart, fewer than 3
      {16, {{0, 4}, {20, 21}, {39, 40}}},
      {17, {{0, 21}, {39, 40}}},
      {19, {{0, 40}}},
      {40, {{0, 40}}},  // as many as the rows: looked for from both ends
      {one_run, {{0, 40}}},
  };
  for (const Case& c : cases) EXPECT_EQ(changed_rows(before.image(), after.image(), c.gap), c.runs) << c.gap;
}

TEST(ChangedRows, EdgeCases) {
  const Picture a = blank(10, 40);
  Picture middle = a;
  middle.pixels[17 * 10 + 4] = 3;
  EXPECT_TRUE(changed_rows(a.image(), a.image()).empty());
  EXPECT_TRUE(changed_rows(a.image(), a.image(), 8).empty());
  // A single changed row, found from either end.
  EXPECT_EQ(changed_rows(a.image(), middle.image()), (std::vector<SourceRows>{{17, 18}}));
  EXPECT_EQ(changed_rows(a.image(), middle.image(), 8), (std::vector<SourceRows>{{17, 18}}));
  // Another shape: every row of the new one.
  EXPECT_EQ(changed_rows(a.image(), blank(20, 20).image()), (std::vector<SourceRows>{{0, 20}}));
  EXPECT_EQ(changed_rows(a.image(), blank(10, 30).image(), 8), (std::vector<SourceRows>{{0, 30}}));
  EXPECT_TRUE(changed_rows(a.image(), blank(0, 0).image()).empty());
  EXPECT_TRUE(changed_rows(blank(0, 5).image(), blank(0, 5).image()).empty());
}

TEST(Picture, ShowsTheSameIgnoresOnlyTheTime) {
  Picture a = blank(4, 2);
  Picture later = a;
  later.t_ns = 99;
  EXPECT_TRUE(a.shows_same(later));
  EXPECT_NE(a, later);
  Picture other_mode = a;
  other_mode.mode = 13;
  EXPECT_FALSE(a.shows_same(other_mode));
  Picture other_pixel = a;
  other_pixel.pixels[7] = 1;
  EXPECT_FALSE(a.shows_same(other_pixel));
  EXPECT_FALSE(a.shows_same(blank(2, 4)));
}

// Both formats carry the default palette, opaque, row by row at the pitch
// given, and leave the bytes between rows alone; the blink bits above the
// colour are not a colour.
TEST(Palette, BothFormatsGiveTheDefaultColours) {
  std::vector<uint8_t> indices(32);
  for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint8_t>(i < 16 ? i : i + 16);
  const Image img{16, 2, indices.data()};
  constexpr int pitch = 16 * 4 + 8;
  std::vector<uint8_t> argb(2 * pitch, 0xAB), rgba(2 * pitch, 0xAB);
  convert_palette(img, argb.data(), pitch, PixelFormat::argb32);
  convert_palette(img, rgba.data(), pitch, PixelFormat::rgba8);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 16; ++x) {
      const uint32_t want = default_palette[static_cast<size_t>(x)];
      const size_t at = static_cast<size_t>(y * pitch + x * 4);
      uint32_t word;
      std::memcpy(&word, &argb[at], 4);
      EXPECT_EQ(word, 0xFF000000u | want) << x << "," << y;
      EXPECT_EQ(rgba[at], static_cast<uint8_t>(want >> 16)) << x << "," << y;
      EXPECT_EQ(rgba[at + 1], static_cast<uint8_t>(want >> 8)) << x << "," << y;
      EXPECT_EQ(rgba[at + 2], static_cast<uint8_t>(want)) << x << "," << y;
      EXPECT_EQ(rgba[at + 3], 0xFF) << x << "," << y;
    }
    for (int b = 16 * 4; b < pitch; ++b) {
      EXPECT_EQ(argb[static_cast<size_t>(y * pitch + b)], 0xAB);
      EXPECT_EQ(rgba[static_cast<size_t>(y * pitch + b)], 0xAB);
    }
  }
}

}  // namespace
}  // namespace whisker
