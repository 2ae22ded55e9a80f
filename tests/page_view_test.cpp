// The page's scaled views (host/web/page_view.h), built natively here: the
// sizes it refuses, the first draw and a change of size that write every
// row, and a partial draw that writes only the rows of the frame rows that
// changed and leaves the rest as the last full picture had them.
#include "host/web/page_view.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace whisker {
namespace {

// A 640x480 RGBA frame: row y in grey level y % 256, opaque; rows from ..
// to - 1 100 levels brighter (modulo 256).
std::vector<uint8_t> frame_640x480(int bump_rows_from = 0, int bump_rows_to = 0) {
  std::vector<uint8_t> f(640 * 480 * 4);
  for (int y = 0; y < 480; ++y) {
    const auto level = static_cast<uint8_t>(y + (y >= bump_rows_from && y < bump_rows_to ? 100 : 0));
    for (int x = 0; x < 640; ++x) {
      uint8_t* p = &f[(static_cast<size_t>(y) * 640 + static_cast<size_t>(x)) * 4];
      p[0] = p[1] = p[2] = level;
      p[3] = 255;
    }
  }
  return f;
}

uint8_t byte_at(const uint32_t* pixels, int width, int x, int y, int channel) {
  uint8_t rgba[4];
  std::memcpy(rgba, &pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)], 4);
  return rgba[channel];
}
uint8_t red_at(const uint32_t* pixels, int width, int x, int y) { return byte_at(pixels, width, x, y, 0); }

TEST(PageView, RefusesWhatItCannotDraw) {
  const std::vector<uint8_t> f = frame_640x480();
  struct Case {
    int fw, fh, w, h;
  };
  // clang-format off
  const Case refused[] = {
      {640, 480, 0, 480}, {640, 480, 640, 0},  {640, 480, -5, 480}, {0, 480, 640, 480},
      {640, 0, 640, 480}, {640, 480, 8193, 4608}, {640, 480, 8192, 4609},
  };
  // clang-format on
  for (const Case& c : refused) {
    PageView v;
    EXPECT_EQ(v.draw(f.data(), c.fw, c.fh, c.w, c.h, 0, 480, true), nullptr)
        << c.fw << "x" << c.fh << " into " << c.w << "x" << c.h;
  }
}

TEST(PageView, TheFirstDrawAndANewSizeWriteEveryRow) {
  const std::vector<uint8_t> f = frame_640x480();
  PageView v;
  // Asked for frame rows 10..20 only, the first draw still writes all.
  ASSERT_NE(v.draw(f.data(), 640, 480, 1280, 960, 10, 20, false), nullptr);
  EXPECT_EQ(v.rows()[0], 0);
  EXPECT_EQ(v.rows()[1], 960);
  ASSERT_NE(v.draw(f.data(), 640, 480, 800, 600, 10, 20, false), nullptr);
  EXPECT_EQ(v.rows()[0], 0);
  EXPECT_EQ(v.rows()[1], 600);
}

TEST(PageView, APartialDrawWritesOnlyTheChangedRows) {
  // At exactly twice the size no row blends with its neighbours: frame
  // rows 100..110 are canvas rows 200..220, nothing more.
  const std::vector<uint8_t> before = frame_640x480();
  const std::vector<uint8_t> after = frame_640x480(100, 110);
  PageView v;
  ASSERT_NE(v.draw(before.data(), 640, 480, 1280, 960, 0, 480, true), nullptr);
  const uint32_t* px = v.draw(after.data(), 640, 480, 1280, 960, 100, 110, false);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(v.rows()[0], 200);
  EXPECT_EQ(v.rows()[1], 220);
  EXPECT_EQ(red_at(px, 1280, 640, 199), 99);   // frame row 99, untouched
  EXPECT_EQ(red_at(px, 1280, 640, 200), 200);  // frame row 100, bumped by 100
  EXPECT_EQ(red_at(px, 1280, 640, 219), 209);  // frame row 109, bumped
  EXPECT_EQ(red_at(px, 1280, 640, 220), 110);  // frame row 110, untouched
  // A frame row outside what was asked for keeps the last picture's pixels
  // even when the frame changed there.
  const std::vector<uint8_t> elsewhere = frame_640x480(300, 302);
  px = v.draw(elsewhere.data(), 640, 480, 1280, 960, 0, 0, false);
  ASSERT_NE(px, nullptr);
  EXPECT_GE(v.rows()[0], v.rows()[1]) << "nothing asked, nothing written";
  EXPECT_EQ(red_at(px, 1280, 640, 600), 44);  // frame row 300 as first drawn (300 % 256)
  // Full: every row from the frame as it is.
  px = v.draw(elsewhere.data(), 640, 480, 1280, 960, 0, 0, true);
  EXPECT_EQ(v.rows()[1], 960);
  EXPECT_EQ(red_at(px, 1280, 640, 600), 144);
  EXPECT_EQ(red_at(px, 1280, 640, 200), 100);  // the bump at 100..110 is gone
}

TEST(PageView, BarsAroundAWidePictureAreOpaqueBlack) {
  // 1600x900 holds a 4:3 picture of 1200x900: bars 200 wide each side.
  const std::vector<uint8_t> f = frame_640x480(0, 480);
  PageView v;
  const uint32_t* px = v.draw(f.data(), 640, 480, 1600, 900, 0, 480, true);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(red_at(px, 1600, 0, 450), 0);
  EXPECT_EQ(red_at(px, 1600, 199, 450), 0);
  EXPECT_EQ(red_at(px, 1600, 1400, 450), 0);
  EXPECT_NE(red_at(px, 1600, 800, 450), 0);
  // Opaque: a screenshot of them is black, not see-through.
  EXPECT_EQ(byte_at(px, 1600, 0, 450, 3), 255);
  EXPECT_EQ(byte_at(px, 1600, 1599, 0, 3), 255);
}

}  // namespace
}  // namespace whisker
