// The video's frames made in one pass (scaled and converted row by row,
// host/recorder/video/picture_rows.h) against the two steps done apart: the
// whole picture scaled (SharpScaler::scale, which the scaler's own tests
// hold to the rules), then each pixel converted by the BT.709 formulas in
// double precision. Pictures with runs of the 16 colours, so rows repeat
// inside a block of the nearest step and blend at its seams; frames with
// bars above and below, beside, and none; bands that start anywhere.
#include "host/recorder/video/picture_rows.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "host/common/palette.h"
#include "host/common/sharp_scaler.h"

namespace whisker {
namespace {

struct Case {
  int src_w, src_h, dst_w, dst_h;
};

// Runs of one colour, 1 to 7 pixels long and lines repeated 1 to 3 times,
// so the scaled rows repeat, blend and change.
std::vector<uint32_t> source_picture(int w, int h, unsigned seed) {
  std::vector<uint32_t> p(static_cast<size_t>(w) * static_cast<size_t>(h));
  unsigned s = seed * 2654435761u + 7;
  auto next = [&] { return s = s * 1103515245u + 12345u, s >> 16; };
  for (int y = 0; y < h;) {
    const int repeat = 1 + static_cast<int>(next() % 3);
    std::vector<uint32_t> line(static_cast<size_t>(w));
    for (int x = 0; x < w;) {
      const int run = 1 + static_cast<int>(next() % 7);
      const uint32_t c = 0xFF000000u | default_palette[next() % 16];
      for (int i = 0; i < run && x < w; ++i) line[static_cast<size_t>(x++)] = c;
    }
    for (int i = 0; i < repeat && y < h; ++i, ++y)
      std::copy(line.begin(), line.end(), p.begin() + static_cast<ptrdiff_t>(y) * w);
  }
  return p;
}

using FramePtr = std::unique_ptr<AVFrame, void (*)(AVFrame*)>;

FramePtr frame_of(AVPixelFormat format, int w, int h) {
  FramePtr f(av_frame_alloc(), [](AVFrame* p) { av_frame_free(&p); });
  f->format = format;
  f->width = w;
  f->height = h;
  EXPECT_EQ(av_frame_get_buffer(f.get(), 0), 0);
  // Whatever the rows not written hold, it is not the picture.
  for (int plane = 0; plane < 3; ++plane)
    for (int y = 0; y < (plane && format == AV_PIX_FMT_YUV420P ? h / 2 : h); ++y)
      std::fill_n(f->data[plane] + static_cast<ptrdiff_t>(y) * f->linesize[plane], f->linesize[plane], uint8_t{0x5A});
  return f;
}

// The picture scaled into a frame with its bars: the reference.
std::vector<uint32_t> scaled_whole(const SharpScaler& configured, const std::vector<uint32_t>& src, int src_w) {
  SharpScaler s = configured;
  std::vector<uint32_t> out(static_cast<size_t>(s.dst_width()) * static_cast<size_t>(s.dst_height()));
  s.clear_bars(out.data(), s.dst_width() * 4);
  s.scale(src.data(), src_w * 4, out.data(), s.dst_width() * 4);
  return out;
}

double red(uint32_t c) { return (c >> 16) & 0xFF; }
double green(uint32_t c) { return (c >> 8) & 0xFF; }
double blue(uint32_t c) { return c & 0xFF; }

const Case cases[] = {
    {320, 200, 320, 240},    // 4:3, no bars, enlarged a little
    {640, 350, 1440, 1080},  // the recorder's default, a seam every few rows
    {640, 400, 160, 120},    // made smaller
    {720, 400, 200, 200},    // bars above and below
    {640, 480, 400, 240},    // bars left and right
    {320, 200, 1920, 1440},  // a whole multiple of 6 then a little more
};

TEST(PictureRows, Yuv420IsTheScaledPictureInBt709) {
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.src_w) + "x" + std::to_string(c.src_h) + " in " + std::to_string(c.dst_w) + "x" +
                 std::to_string(c.dst_h));
    const std::vector<uint32_t> src = source_picture(c.src_w, c.src_h, static_cast<unsigned>(c.dst_w));
    SharpScaler scaler;
    scaler.configure(c.src_w, c.src_h, c.dst_w, c.dst_h);
    const std::vector<uint32_t> want = scaled_whole(scaler, src, c.src_w);
    FramePtr f = frame_of(AV_PIX_FMT_YUV420P, c.dst_w, c.dst_h);
    BandLines lines;
    scale_to_yuv420(scaler, src.data(), c.src_w * 4, {0, c.dst_h}, f.get(), lines);
    int worst = 0;
    for (int y = 0; y < c.dst_h; ++y)
      for (int x = 0; x < c.dst_w; ++x) {
        const uint32_t p = want[static_cast<size_t>(y) * static_cast<size_t>(c.dst_w) + static_cast<size_t>(x)];
        const double luma = 16 + 219 * (0.2126 * red(p) + 0.7152 * green(p) + 0.0722 * blue(p)) / 255;
        const int got = f->data[0][static_cast<ptrdiff_t>(y) * f->linesize[0] + x];
        worst = std::max(worst, std::abs(got - static_cast<int>(std::lround(luma))));
      }
    EXPECT_LE(worst, 1) << "luma";
    worst = 0;
    for (int y = 0; y < c.dst_h / 2; ++y)
      for (int x = 0; x < c.dst_w / 2; ++x) {
        // The mean of the 2x2 block, then the colour differences.
        double r = 0, g = 0, b = 0;
        for (int k = 0; k < 4; ++k) {
          const uint32_t p = want[static_cast<size_t>(2 * y + k / 2) * static_cast<size_t>(c.dst_w) +
                                  static_cast<size_t>(2 * x + k % 2)];
          r += red(p) / 4, g += green(p) / 4, b += blue(p) / 4;
        }
        const double ey = 0.2126 * r + 0.7152 * g + 0.0722 * b;
        const double cb = 128 + 224 * (b - ey) / 1.8556 / 255, cr = 128 + 224 * (r - ey) / 1.5748 / 255;
        const int u = f->data[1][static_cast<ptrdiff_t>(y) * f->linesize[1] + x];
        const int v = f->data[2][static_cast<ptrdiff_t>(y) * f->linesize[2] + x];
        worst = std::max({worst, std::abs(u - static_cast<int>(std::lround(cb))),
                          std::abs(v - static_cast<int>(std::lround(cr)))});
      }
    EXPECT_LE(worst, 1) << "chroma";
  }
}

TEST(PictureRows, GbrIsTheScaledPictureExactly) {
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.src_w) + "x" + std::to_string(c.src_h) + " in " + std::to_string(c.dst_w) + "x" +
                 std::to_string(c.dst_h));
    const std::vector<uint32_t> src = source_picture(c.src_w, c.src_h, static_cast<unsigned>(c.dst_h));
    SharpScaler scaler;
    scaler.configure(c.src_w, c.src_h, c.dst_w, c.dst_h);
    const std::vector<uint32_t> want = scaled_whole(scaler, src, c.src_w);
    FramePtr f = frame_of(AV_PIX_FMT_GBRP, c.dst_w, c.dst_h);
    BandLines lines;
    scale_to_gbr(scaler, src.data(), c.src_w * 4, {0, c.dst_h}, f.get(), lines);
    size_t differ = 0;
    for (int y = 0; y < c.dst_h; ++y)
      for (int x = 0; x < c.dst_w; ++x) {
        const uint32_t p = want[static_cast<size_t>(y) * static_cast<size_t>(c.dst_w) + static_cast<size_t>(x)];
        const ptrdiff_t g = static_cast<ptrdiff_t>(y) * f->linesize[0] + x;
        const ptrdiff_t b = static_cast<ptrdiff_t>(y) * f->linesize[1] + x;
        const ptrdiff_t r = static_cast<ptrdiff_t>(y) * f->linesize[2] + x;
        differ += f->data[0][g] != green(p) || f->data[1][b] != blue(p) || f->data[2][r] != red(p);
      }
    EXPECT_EQ(differ, 0u);
  }
}

// A frame made in bands (as the encoder's threads make it, each with its
// own lines, in any order) is the frame made in one pass, byte for byte;
// rows outside the bands asked for are left as they were.
TEST(PictureRows, BandsMakeTheSameFrameAsOnePass) {
  const Case c{640, 350, 1440, 1080};
  const std::vector<uint32_t> src = source_picture(c.src_w, c.src_h, 3);
  SharpScaler scaler;
  scaler.configure(c.src_w, c.src_h, c.dst_w, c.dst_h);
  for (const AVPixelFormat format : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_GBRP}) {
    SCOPED_TRACE(format == AV_PIX_FMT_GBRP ? "gbrp" : "yuv420p");
    auto make = [&](AVFrame* f, RowSpan rows, BandLines& lines) {
      if (format == AV_PIX_FMT_GBRP)
        scale_to_gbr(scaler, src.data(), c.src_w * 4, rows, f, lines);
      else
        scale_to_yuv420(scaler, src.data(), c.src_w * 4, rows, f, lines);
    };
    FramePtr whole = frame_of(format, c.dst_w, c.dst_h), banded = frame_of(format, c.dst_w, c.dst_h);
    BandLines one;
    make(whole.get(), {0, c.dst_h}, one);
    // Uneven bands, the last first, and a stretch in the middle left out.
    const int cuts[] = {0, 2, 138, 140, 600, 602, 1078, 1080};
    BandLines a, b;
    make(banded.get(), {cuts[6], cuts[7]}, a);
    make(banded.get(), {cuts[0], cuts[1]}, b);
    make(banded.get(), {cuts[1], cuts[2]}, a);
    make(banded.get(), {cuts[3], cuts[4]}, b);
    make(banded.get(), {cuts[5], cuts[6]}, a);
    for (int plane = 0; plane < 3; ++plane) {
      const bool half = plane > 0 && format == AV_PIX_FMT_YUV420P;
      const int rows = half ? c.dst_h / 2 : c.dst_h, width = half ? c.dst_w / 2 : c.dst_w;
      for (int y = 0; y < rows; ++y) {
        const int dst_row = half ? 2 * y : y;
        const bool skipped = (dst_row >= cuts[2] && dst_row < cuts[3]) || (dst_row >= cuts[4] && dst_row < cuts[5]);
        const uint8_t* got = banded->data[plane] + static_cast<ptrdiff_t>(y) * banded->linesize[plane];
        const uint8_t* want = whole->data[plane] + static_cast<ptrdiff_t>(y) * whole->linesize[plane];
        for (int x = 0; x < width; ++x)
          ASSERT_EQ(got[x], skipped ? 0x5A : want[x]) << "plane " << plane << " row " << y << " column " << x;
      }
    }
  }
}

}  // namespace
}  // namespace whisker
