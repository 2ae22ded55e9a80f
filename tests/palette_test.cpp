// The 16 colours as numbers written out here, not taken from the program's
// own table: a colour changed there (every blue turned red, say) changes
// every picture the same way, and only a table of its own can tell.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/common/palette.h"
#include "host/files/png_io.h"
#include "services/display.h"
#include "tests/test_support.h"

namespace whisker {
namespace {

struct Colour {
  const char* name;
  uint8_t r, g, b;
};

// The card's default palette, index by index.
constexpr Colour card[16] = {
    {"black", 0x00, 0x00, 0x00},      {"blue", 0x00, 0x00, 0xAA},          {"green", 0x00, 0xAA, 0x00},
    {"cyan", 0x00, 0xAA, 0xAA},       {"red", 0xAA, 0x00, 0x00},           {"magenta", 0xAA, 0x00, 0xAA},
    {"brown", 0xAA, 0x55, 0x00},      {"light grey", 0xAA, 0xAA, 0xAA},    {"dark grey", 0x55, 0x55, 0x55},
    {"light blue", 0x55, 0x55, 0xFF}, {"light green", 0x55, 0xFF, 0x55},   {"light cyan", 0x55, 0xFF, 0xFF},
    {"light red", 0xFF, 0x55, 0x55},  {"light magenta", 0xFF, 0x55, 0xFF}, {"yellow", 0xFF, 0xFF, 0x55},
    {"bright white", 0xFF, 0xFF, 0xFF},
};

uint32_t rgb(const Colour& c) { return (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b; }

TEST(Palette, TheDisplaysSixteenColoursAreTheCards) {
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(default_palette[i], rgb(card[i])) << i << " " << card[i].name;
}

// Every index, and the high bit of a text cell's blink that is no colour.
std::vector<uint8_t> every_index() {
  std::vector<uint8_t> px;
  for (int i = 0; i < 32; ++i) px.push_back(static_cast<uint8_t>(i));
  return px;
}

TEST(Palette, WordsForTheWindowAndTheVideo) {
  const std::vector<uint8_t> px = every_index();
  std::vector<uint32_t> out(px.size());
  convert_palette({static_cast<int>(px.size()), 1, px.data()}, out.data(), static_cast<int>(out.size() * 4),
                  PixelFormat::argb32);
  for (size_t i = 0; i < px.size(); ++i)
    EXPECT_EQ(out[i], 0xFF000000u | rgb(card[i & 15])) << i << " " << card[i & 15].name;
}

TEST(Palette, BytesForThePagesCanvas) {
  const std::vector<uint8_t> px = every_index();
  std::vector<uint8_t> out(px.size() * 4);
  convert_palette({static_cast<int>(px.size()), 1, px.data()}, out.data(), static_cast<int>(out.size()),
                  PixelFormat::rgba8);
  for (size_t i = 0; i < px.size(); ++i) {
    const Colour& c = card[i & 15];
    EXPECT_EQ((std::array<uint8_t, 4>{out[4 * i], out[4 * i + 1], out[4 * i + 2], out[4 * i + 3]}),
              (std::array<uint8_t, 4>{c.r, c.g, c.b, 0xFF}))
        << i << " " << c.name;
  }
}

TEST(Palette, TheRecordersPicturesCarryIt) {
  support::TempDir dir("palette-test");
  const std::vector<uint8_t> px = every_index();
  const std::string path = dir / "p.png";
  ASSERT_TRUE(write_indexed_png(path, {16, 2, px.data()}));
  IndexedPicture back;
  ASSERT_TRUE(read_indexed_png(path, back));
  ASSERT_EQ(back.palette.size(), 16u);
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(back.palette[i], rgb(card[i])) << i << " " << card[i].name;
}

}  // namespace
}  // namespace whisker
