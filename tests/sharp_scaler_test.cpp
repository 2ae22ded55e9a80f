// The CPU sharp scaler against a plain reference written from the rules
// (nearest to the whole multiple, then a linear filter sampling at pixel
// centres with clamped edges, in double precision), at the sizes of every
// mode and at several destination sizes, for both steps: the largest
// multiple that fits and the smallest at or above the final size.
#include "host/common/sharp_scaler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/common/palette.h"
#include "services/clock.h"
#include "services/display.h"

namespace whisker {
namespace {

struct Picture {
  int w, h;
  std::vector<uint32_t> pixels;
  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)]; }
};

// A picture in the default palette with edges everywhere: pixel runs of
// varied length, so every seam of the nearest step meets two colours.
Picture test_picture(int w, int h, unsigned seed) {
  Picture p{w, h, std::vector<uint32_t>(static_cast<size_t>(w) * static_cast<size_t>(h))};
  unsigned s = seed * 2654435761u + 1;
  for (size_t i = 0; i < p.pixels.size(); ++i) {
    if (i % 3 == 0) s = s * 1103515245u + 12345u;
    p.pixels[i] = 0xFF000000u | default_palette[(s >> 16) & 15];
  }
  return p;
}

// The rules, straight: the 4:3 area, the multiples, then per channel the
// linear filter over the enlarged picture.
using Step = SharpScaler::Step;

std::vector<uint32_t> reference(const Picture& p, int dw, int dh, Step step = Step::within) {
  std::vector<uint32_t> out(static_cast<size_t>(dw) * static_cast<size_t>(dh), 0xFF000000u);
  int pw = dw, ph = dw * 3 / 4;
  if (ph > dh) {
    ph = dh;
    pw = dh * 4 / 3;
  }
  const int ox = (dw - pw) / 2, oy = (dh - ph) / 2;
  int kx = std::max(1, pw / p.w), ky = std::max(1, ph / p.h);
  if (step == Step::covering) {
    kx = std::max(1, static_cast<int>(std::ceil(static_cast<double>(pw) / p.w)));
    ky = std::max(1, static_cast<int>(std::ceil(static_cast<double>(ph) / p.h)));
  }
  const int ew = p.w * kx, eh = p.h * ky;
  auto enlarged = [&](int x, int y, int shift) {
    x = std::clamp(x, 0, ew - 1);
    y = std::clamp(y, 0, eh - 1);
    return static_cast<double>((p.at(x / kx, y / ky) >> shift) & 0xFF);
  };
  for (int y = 0; y < ph; ++y) {
    const double fy = (y + 0.5) * eh / ph - 0.5;
    const int y0 = static_cast<int>(std::floor(fy));
    const double wy = fy - y0;
    for (int x = 0; x < pw; ++x) {
      const double fx = (x + 0.5) * ew / pw - 0.5;
      const int x0 = static_cast<int>(std::floor(fx));
      const double wx = fx - x0;
      uint32_t pixel = 0xFF000000u;
      for (int shift = 0; shift <= 16; shift += 8) {
        const double v = (enlarged(x0, y0, shift) * (1 - wx) + enlarged(x0 + 1, y0, shift) * wx) * (1 - wy) +
                         (enlarged(x0, y0 + 1, shift) * (1 - wx) + enlarged(x0 + 1, y0 + 1, shift) * wx) * wy;
        pixel |= static_cast<uint32_t>(std::lround(v)) << shift;
      }
      out[static_cast<size_t>(y + oy) * static_cast<size_t>(dw) + static_cast<size_t>(x + ox)] = pixel;
    }
  }
  return out;
}

// The same rules to the last bit, as the scaler promises them: each
// destination row and column samples the enlarged picture at its centre,
// its weight between the two texels rounded to 12 bits (a weight of a whole
// 4096 takes the second texel alone), and each channel is the weighted sum
// of the four texels, rounded once at the end. Worked out here in plain
// integers, texel by texel, from the rules rather than from the scaler.
struct Sample {
  int first, second;  // texels of the enlarged picture, clamped to it
  int64_t weight;     // of the second, in 4096ths
};

Sample sample_at(int x, int enlarged, int size) {
  // (x + 1/2) * enlarged / size - 1/2 = n / (2 * size)
  const int64_t n = (2 * int64_t{x} + 1) * enlarged - size, d = 2 * int64_t{size};
  int64_t whole = n / d, rest = n % d;
  if (rest < 0) {
    whole -= 1;
    rest += d;
  }
  // rest / d in 4096ths, to the nearest (halves up)
  int64_t weight = (rest * 8192 + d) / (2 * d);
  int64_t second = whole + 1;
  if (weight == 4096) {
    whole = second;
    weight = 0;
  }
  const auto clamp = [&](int64_t t) { return static_cast<int>(std::clamp<int64_t>(t, 0, enlarged - 1)); };
  return {clamp(whole), clamp(second), weight};
}

std::vector<uint32_t> golden(const Picture& p, int dw, int dh, Step step = Step::within) {
  std::vector<uint32_t> out(static_cast<size_t>(dw) * static_cast<size_t>(dh), 0xFF000000u);
  int pw = dw, ph = dw * 3 / 4;
  if (ph > dh) {
    ph = dh;
    pw = dh * 4 / 3;
  }
  const int ox = (dw - pw) / 2, oy = (dh - ph) / 2;
  int kx = std::max(1, pw / p.w), ky = std::max(1, ph / p.h);
  if (step == Step::covering) {  // the smallest whole multiple at or above
    kx = std::max(1, (pw + p.w - 1) / p.w);
    ky = std::max(1, (ph + p.h - 1) / p.h);
  }
  for (int y = 0; y < ph; ++y) {
    const Sample sy = sample_at(y, p.h * ky, ph);
    for (int x = 0; x < pw; ++x) {
      const Sample sx = sample_at(x, p.w * kx, pw);
      uint32_t pixel = 0xFF000000u;
      for (int shift = 0; shift <= 16; shift += 8) {
        const auto texel = [&](int tx, int ty) { return int64_t{(p.at(tx / kx, ty / ky) >> shift) & 0xFF}; };
        const int64_t sum = (texel(sx.first, sy.first) * (4096 - sx.weight) + texel(sx.second, sy.first) * sx.weight) *
                                (4096 - sy.weight) +
                            (texel(sx.first, sy.second) * (4096 - sx.weight) + texel(sx.second, sy.second) * sx.weight) *
                                sy.weight;
        pixel |= static_cast<uint32_t>((sum + 4096 * 4096 / 2) / (4096 * 4096)) << shift;
      }
      out[static_cast<size_t>(y + oy) * static_cast<size_t>(dw) + static_cast<size_t>(x + ox)] = pixel;
    }
  }
  return out;
}

int channel_difference(uint32_t a, uint32_t b) {
  int worst = 0;
  for (int shift = 0; shift <= 24; shift += 8)
    worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
  return worst;
}

struct Size {
  int w, h;
};

// Every picture size the program shows or records (the text mode is
// 640x400, its 9-dot form 720x400).
const Size sources[] = {{640, 480}, {640, 350}, {640, 200}, {320, 200}, {640, 400}, {720, 400}};
// Windows and frames: exact doubles, the common desktop sizes, wide and
// tall ones, odd sizes one past a multiple, and smaller than the picture.
const Size destinations[] = {{1280, 960}, {1920, 1080}, {1366, 768}, {800, 600},
                             {1000, 1000}, {641, 481},  {500, 300}};

class SharpScalerSizes : public ::testing::TestWithParam<std::tuple<Size, Size, Step>> {};

TEST_P(SharpScalerSizes, MatchesTheReferenceWithinOneLevel) {
  const auto [src, dst, step] = GetParam();
  const Picture p = test_picture(src.w, src.h, static_cast<unsigned>(src.w * 7 + dst.w));
  const std::vector<uint32_t> want = reference(p, dst.w, dst.h, step);
  // Left-over bytes in the pitch and junk in the buffer must not matter.
  const int pitch_px = dst.w + 3;
  std::vector<uint32_t> got(static_cast<size_t>(pitch_px) * static_cast<size_t>(dst.h), 0x12345678u);
  SharpScaler scaler;
  scaler.configure(src.w, src.h, dst.w, dst.h, {}, step);
  scaler.clear_bars(got.data(), pitch_px * 4);
  const RowSpan rows = scaler.scale(p.pixels.data(), src.w * 4, got.data(), pitch_px * 4);
  EXPECT_EQ(rows, (RowSpan{scaler.picture().y, scaler.picture().y + scaler.picture().h}));
  int worst = 0;
  for (int y = 0; y < dst.h; ++y) {
    for (int x = 0; x < dst.w; ++x) {
      const uint32_t g = got[static_cast<size_t>(y) * static_cast<size_t>(pitch_px) + static_cast<size_t>(x)];
      const uint32_t w = want[static_cast<size_t>(y) * static_cast<size_t>(dst.w) + static_cast<size_t>(x)];
      const int d = channel_difference(g, w);
      worst = std::max(worst, d);
    }
  }
  EXPECT_LE(worst, 1) << src.w << "x" << src.h << " -> " << dst.w << "x" << dst.h
                       << (step == Step::covering ? " (covering)" : "");
  // The spare pixels of each row's pitch are left alone.
  EXPECT_EQ(got[static_cast<size_t>(dst.w)], 0x12345678u);
}

INSTANTIATE_TEST_SUITE_P(EveryModeAndWindow, SharpScalerSizes,
                         ::testing::Combine(::testing::ValuesIn(sources), ::testing::ValuesIn(destinations),
                                            ::testing::Values(Step::within, Step::covering)));

// Exactly, pixel for pixel: a rounding lost anywhere (a weight or a sum
// cut short instead of rounded) is at most one level, which the reference
// above allows. A few sizes: seams across and down, bars on either side,
// a picture smaller than its source.
class SharpScalerGolden : public ::testing::TestWithParam<std::tuple<std::tuple<Size, Size>, Step>> {};

TEST_P(SharpScalerGolden, EqualsTheTwelveBitRuleExactly) {
  const auto [sizes, step] = GetParam();
  const auto [src, dst] = sizes;
  const Picture p = test_picture(src.w, src.h, static_cast<unsigned>(src.h * 5 + dst.h));
  const std::vector<uint32_t> want = golden(p, dst.w, dst.h, step);
  std::vector<uint32_t> got(want.size(), 0x12345678u);
  SharpScaler scaler;
  scaler.configure(src.w, src.h, dst.w, dst.h, {}, step);
  scaler.clear_bars(got.data(), dst.w * 4);
  scaler.scale(p.pixels.data(), src.w * 4, got.data(), dst.w * 4);
  size_t differ = 0, first = want.size();
  for (size_t i = 0; i < want.size(); ++i)
    if (got[i] != want[i]) {
      ++differ;
      first = std::min(first, i);
    }
  EXPECT_EQ(differ, 0u) << src.w << "x" << src.h << " -> " << dst.w << "x" << dst.h << ", first at x "
                        << (first % static_cast<size_t>(dst.w)) << " y " << (first / static_cast<size_t>(dst.w));
}

// Both steps: the video's (the largest multiple that fits) and the
// window's and the screenshots' (the smallest at or above, brought down).
INSTANTIATE_TEST_SUITE_P(FewSizes, SharpScalerGolden,
                         ::testing::Combine(::testing::Values(std::tuple{Size{320, 200}, Size{1366, 768}},
                                                              std::tuple{Size{640, 350}, Size{1000, 1000}},
                                                              std::tuple{Size{720, 400}, Size{1920, 1080}},
                                                              std::tuple{Size{640, 480}, Size{500, 300}},
                                                              std::tuple{Size{640, 200}, Size{641, 481}},
                                                              std::tuple{Size{640, 350}, Size{800, 600}}),
                                            ::testing::Values(Step::within, Step::covering)));

// The show's own pictures: each mode with text, a circle and lines on it,
// through the scaler at a few window sizes, against the reference.
TEST(SharpScaler, PicturesOfEveryModeMatchTheReference) {
  for (const int mode : {0, 7, 8, 9, 12}) {
    VirtualClock clock;
    Display d{clock};
    d.set_mode(mode);
    d.set_colour(mode == 0 ? 14 : 10);
    d.print_text("Whisker #20 \xB0\xB1\xB2\xDB", true);
    if (mode != 0) {
      d.draw_circle(100, 60, 40, 12);
      d.draw_line(0, 0, 319, 199, 9);
    }
    const Image img = d.visual_image();
    Picture p{img.width, img.height, std::vector<uint32_t>(static_cast<size_t>(img.width) * static_cast<size_t>(img.height))};
    convert_to_argb(img, p.pixels.data(), img.width * 4);
    for (const Size dst : {Size{1280, 960}, Size{1366, 768}, Size{1024, 768}}) {
      const std::vector<uint32_t> want = reference(p, dst.w, dst.h);
      std::vector<uint32_t> got(want.size());
      SharpScaler scaler;
      scaler.configure(p.w, p.h, dst.w, dst.h);
      scaler.clear_bars(got.data(), dst.w * 4);
      scaler.scale(p.pixels.data(), p.w * 4, got.data(), dst.w * 4);
      int worst = 0;
      for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, channel_difference(got[i], want[i]));
      EXPECT_LE(worst, 1) << "mode " << mode << " at " << dst.w << "x" << dst.h;
      // The picture is really there: the text's colour appears in it.
      const uint32_t text = 0xFF000000u | default_palette[mode == 0 ? 14 : 10];
      EXPECT_NE(std::find(got.begin(), got.end(), text), got.end()) << "mode " << mode;
    }
  }
}

TEST(SharpScaler, FitsFourToThreeCentredWithBars) {
  struct Case {
    int w, h;
    PixelRect want;
  } cases[] = {
      {1280, 960, {0, 0, 1280, 960}},    {1920, 1080, {240, 0, 1440, 1080}}, {1000, 1000, {0, 125, 1000, 750}},
      {1366, 768, {171, 0, 1024, 768}},  {641, 481, {0, 0, 641, 480}},       {0, 480, {}},
      {3, 1, {1, 0, 1, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(fit_aspect(c.w, c.h), c.want) << c.w << "x" << c.h;
  // A 16:9 frame for a picture that is itself 16:9 fills it.
  EXPECT_EQ(fit_aspect(1920, 1080, {16, 9}), (PixelRect{0, 0, 1920, 1080}));
}

TEST(SharpScaler, ExactDoubleIsPlainReplication) {
  const Picture p = test_picture(640, 480, 3);
  std::vector<uint32_t> got(1280u * 960u);
  SharpScaler scaler;
  scaler.configure(640, 480, 1280, 960);
  EXPECT_EQ(scaler.multiple_x(), 2);
  EXPECT_EQ(scaler.multiple_y(), 2);
  scaler.scale(p.pixels.data(), 640 * 4, got.data(), 1280 * 4);
  for (int y = 0; y < 960; ++y)
    for (int x = 0; x < 1280; ++x) ASSERT_EQ(got[static_cast<size_t>(y) * 1280 + x], p.at(x / 2, y / 2)) << x << "," << y;
}

TEST(SharpScaler, BlocksStayEvenAndOnlySeamsBlend) {
  // 320x200 in 1280x960: x4 across exactly, x4 down then 800 -> 960 lines.
  // Two colours in horizontal stripes: every output row is one of the two
  // or a blend between them, and the middle of every block is pure.
  Picture p{320, 200, std::vector<uint32_t>(320u * 200u)};
  const uint32_t blue = 0xFF0000AAu, yellow = 0xFFFFFF55u;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) p.pixels[static_cast<size_t>(y) * 320 + static_cast<size_t>(x)] = y % 2 ? yellow : blue;
  std::vector<uint32_t> got(1280u * 960u);
  SharpScaler scaler;
  scaler.configure(320, 200, 1280, 960);
  EXPECT_EQ(scaler.multiple_x(), 4);
  EXPECT_EQ(scaler.multiple_y(), 4);
  scaler.scale(p.pixels.data(), 320 * 4, got.data(), 1280 * 4);
  int pure = 0, blended = 0;
  for (int y = 0; y < 960; ++y) {
    const uint32_t first = got[static_cast<size_t>(y) * 1280];
    for (int x = 1; x < 1280; ++x) ASSERT_EQ(got[static_cast<size_t>(y) * 1280 + x], first) << "row " << y;
    if (first == blue || first == yellow) {
      ++pure;
    } else {
      ++blended;
    }
    // Row y shows source row (y + 0.5) * 200 / 960 at its centre.
    const int src_row = static_cast<int>((y + 0.5) * 200 / 960);
    const double into = (y + 0.5) * 200 / 960 - src_row;
    if (into > 0.3 && into < 0.7) {
      EXPECT_EQ(first, src_row % 2 ? yellow : blue) << "row " << y;
    }
  }
  // 199 seams, each crossed by one or two output rows (a source row is 4.8).
  EXPECT_GE(blended, 199);
  EXPECT_LE(blended, 2 * 199);
  EXPECT_EQ(pure + blended, 960);
}

TEST(SharpScaler, DirtyRowsGiveTheSamePictureAsAWholeScale) {
  // Change a few rows of each picture and rescale only those: the result is
  // what scaling the whole changed picture gives, and the rows it names
  // cover every pixel that changed.
  for (const Step step : {Step::within, Step::covering}) {
  for (const Size src : sources) {
    for (const Size dst : {Size{1280, 960}, Size{1366, 768}, Size{1920, 1080}, Size{800, 600}}) {
      Picture p = test_picture(src.w, src.h, 11);
      const int pitch_px = dst.w;
      std::vector<uint32_t> partial(static_cast<size_t>(pitch_px) * static_cast<size_t>(dst.h));
      SharpScaler scaler;
      scaler.configure(src.w, src.h, dst.w, dst.h, {}, step);
      scaler.clear_bars(partial.data(), pitch_px * 4);
      scaler.scale(p.pixels.data(), src.w * 4, partial.data(), pitch_px * 4);
      const std::vector<uint32_t> before = partial;
      struct Change {
        int first, end;
      } changes[] = {{0, 1}, {src.h - 1, src.h}, {src.h / 2, src.h / 2 + 5}, {17, 18}};
      for (const Change c : changes) {
        for (int y = c.first; y < c.end; ++y)
          for (int x = 0; x < src.w; ++x) p.pixels[static_cast<size_t>(y) * static_cast<size_t>(src.w) + static_cast<size_t>(x)] ^= 0x00FFFFFFu;
        const RowSpan rows = scaler.scale(p.pixels.data(), src.w * 4, partial.data(), pitch_px * 4, c.first, c.end);
        EXPECT_FALSE(rows.empty());
      }
      std::vector<uint32_t> whole(partial.size());
      scaler.clear_bars(whole.data(), pitch_px * 4);
      scaler.scale(p.pixels.data(), src.w * 4, whole.data(), pitch_px * 4);
      EXPECT_EQ(partial, whole) << src.w << "x" << src.h << " -> " << dst.w << "x" << dst.h;
      // Rows outside every named span kept their old pixels.
      const RowSpan mid = scaler.rows_for(src.h / 2, src.h / 2 + 5);
      const RowSpan top = scaler.rows_for(17, 18);
      const int between = (top.end + mid.first) / 2;
      for (int x = 0; x < dst.w; ++x)
        ASSERT_EQ(whole[static_cast<size_t>(between) * static_cast<size_t>(pitch_px) + static_cast<size_t>(x)],
                  before[static_cast<size_t>(between) * static_cast<size_t>(pitch_px) + static_cast<size_t>(x)]);
    }
  }
  }
}

TEST(SharpScaler, CoveringBlendsFewerPixelsWhereNoMultipleFits) {
  // 640x350 (the menu's mode) at 800x600: the largest multiple that fits
  // is 1 and the linear filter stretches everything; the smallest at or
  // above is 2, brought down, and at most every other row and column meets
  // a seam.
  const Picture p = test_picture(640, 350, 5);
  const auto blended = [&](Step step) {
    std::vector<uint32_t> out(800u * 600u);
    SharpScaler scaler;
    scaler.configure(640, 350, 800, 600, {}, step);
    scaler.scale(p.pixels.data(), 640 * 4, out.data(), 800 * 4);
    int n = 0;
    for (const uint32_t c : out)
      if (std::find(std::begin(default_palette), std::end(default_palette), c & 0xFFFFFFu) == std::end(default_palette)) ++n;
    return static_cast<double>(n) / static_cast<double>(out.size());
  };
  SharpScaler covering;
  covering.configure(640, 350, 800, 600, {}, Step::covering);
  EXPECT_EQ(covering.multiple_x(), 2);
  EXPECT_EQ(covering.multiple_y(), 2);
  const double within = blended(Step::within), cover = blended(Step::covering);
  EXPECT_GT(within, 0.85);
  EXPECT_LT(cover, 0.8);
  EXPECT_LT(cover, within * 0.85);
}

TEST(SharpScaler, RowsForNamesTheBlendedNeighbours) {
  SharpScaler scaler;
  scaler.configure(320, 200, 1280, 960);
  // Source row 0 covers output rows 0-4 and blends into row 4 or 5.
  const RowSpan r0 = scaler.rows_for(0, 1);
  EXPECT_EQ(r0.first, 0);
  EXPECT_GE(r0.end, 5);
  EXPECT_LE(r0.end, 6);
  // A span past the picture, or empty, names no rows.
  EXPECT_TRUE(scaler.rows_for(200, 300).empty());
  EXPECT_TRUE(scaler.rows_for(5, 5).empty());
  // Bars above and below shift the rows.
  scaler.configure(320, 200, 1280, 1200);
  EXPECT_EQ(scaler.picture(), (PixelRect{0, 120, 1280, 960}));
  EXPECT_EQ(scaler.rows_for(0, 1).first, 120);
  EXPECT_EQ(scaler.rows_for(0, 200), (RowSpan{120, 1080}));
}

TEST(SharpScaler, ClearBarsPaintsOnlyOutsideThePicture) {
  SharpScaler scaler;
  scaler.configure(640, 480, 1920, 1080);
  std::vector<uint32_t> buf(1920u * 1080u, 0xFFFFFFFFu);
  scaler.clear_bars(buf.data(), 1920 * 4);
  EXPECT_EQ(buf[0], 0xFF000000u);
  EXPECT_EQ(buf[239], 0xFF000000u);
  EXPECT_EQ(buf[240], 0xFFFFFFFFu);
  EXPECT_EQ(buf[1679], 0xFFFFFFFFu);
  EXPECT_EQ(buf[1680], 0xFF000000u);
  EXPECT_EQ(buf[1080u * 1920u - 1], 0xFF000000u);
}

TEST(SharpScaler, NoPictureWritesNothing) {
  SharpScaler scaler;
  std::vector<uint32_t> buf(16, 7);
  uint32_t src = 0xFFFFFFFFu;
  scaler.configure(1, 1, 0, 0);
  EXPECT_TRUE(scaler.scale(&src, 4, buf.data(), 16).empty());
  scaler.configure(0, 0, 4, 4);
  EXPECT_TRUE(scaler.scale(&src, 4, buf.data(), 16).empty());
  EXPECT_EQ(buf, std::vector<uint32_t>(16, 7));
}

}  // namespace
}  // namespace whisker
