#include "host/recorder/video/picture_rows.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace whisker {

namespace {

constexpr uint32_t black = 0xFF000000u;

uint8_t* plane_row(AVFrame* f, int plane, int y) {
  return f->data[plane] + static_cast<ptrdiff_t>(y) * f->linesize[plane];
}

// Destination rows as the scaler makes them, one after another, each as a
// whole row of the frame (bars included) in one of the band's two lines. A
// row that shows the pixels of the row before it is that row again (the
// same line, the same `id`), so its conversion is a copy of the one above.
class RowSource {
 public:
  RowSource(const SharpScaler& scaler, const uint32_t* src, int src_pitch, BandLines& lines)
      : s_(scaler), src_(src), pitch_(src_pitch), lines_(lines) {
    const auto width = static_cast<size_t>(scaler.dst_width());
    // The bars of each line: the picture's part is written anew each row.
    const PixelRect p = scaler.picture();
    for (std::vector<uint32_t>& l : lines_.line) {
      l.resize(width);
      std::fill(l.begin(), l.begin() + p.x, black);
      std::fill(l.begin() + p.x + p.w, l.end(), black);
    }
    if (lines_.bars.size() != width) lines_.bars.assign(width, black);
  }

  struct Row {
    const uint32_t* pixels;
    int id;  // equal ids: equal pixels
  };

  Row row(int y) {
    const PixelRect p = s_.picture();
    if (y < p.y || y >= p.y + p.h) return {lines_.bars.data(), 0};
    if (y == last_y_ + 1 && s_.repeats_row_above(y)) {
      last_y_ = y;
      return {lines_.line[last_].data(), last_id_};
    }
    // Into the line that does not hold the row before (which the caller
    // may still be converting).
    const int into = last_y_ == y - 1 ? 1 - last_ : last_;
    s_.scale_row(src_, pitch_, y, lines_.line[into].data() + p.x, lines_.blend);
    last_ = into;
    last_y_ = y;
    last_id_ = ++next_id_;
    return {lines_.line[into].data(), last_id_};
  }

 private:
  const SharpScaler& s_;
  const uint32_t* src_;
  int pitch_;
  BandLines& lines_;
  int last_ = 0, last_y_ = -2, last_id_ = 0, next_id_ = 0;
};

// Plain loops over plain arrays, so the compiler makes them wide; on x86-64
// twice as wide where the processor has AVX2 (chosen as the program
// starts; not under the sanitizers, whose start-up comes after that choice).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define WHISKER_WIDE __attribute__((target_clones("avx2", "default")))
#else
#define WHISKER_WIDE
#endif

WHISKER_WIDE void luma_row(const uint32_t* in, int width, uint8_t* out) {
  for (int x = 0; x < width; ++x) {
    const uint32_t c = in[x];
    out[x] = static_cast<uint8_t>(
        16 + ((11966 * (c >> 16 & 0xFF) + 40254 * (c >> 8 & 0xFF) + 4064 * (c & 0xFF) + 32768) >> 16));
  }
}

WHISKER_WIDE void chroma_row(const uint32_t* r0, const uint32_t* r1, int width, uint8_t* u, uint8_t* v) {
  for (int x = 0; x < width / 2; ++x) {
    const uint32_t a = r0[2 * x], b = r0[2 * x + 1], c = r1[2 * x], d = r1[2 * x + 1];
    const int rs = static_cast<int>((a >> 16 & 0xFF) + (b >> 16 & 0xFF) + (c >> 16 & 0xFF) + (d >> 16 & 0xFF));
    const int gs = static_cast<int>((a >> 8 & 0xFF) + (b >> 8 & 0xFF) + (c >> 8 & 0xFF) + (d >> 8 & 0xFF));
    const int bs = static_cast<int>((a & 0xFF) + (b & 0xFF) + (c & 0xFF) + (d & 0xFF));
    // The four pixels' sums: a quarter of the coefficient each.
    u[x] = static_cast<uint8_t>(128 + ((-6596 * rs - 22188 * gs + 28784 * bs + (1 << 17)) >> 18));
    v[x] = static_cast<uint8_t>(128 + ((28784 * rs - 26145 * gs - 2639 * bs + (1 << 17)) >> 18));
  }
}

WHISKER_WIDE void gbr_row(const uint32_t* in, int width, uint8_t* g, uint8_t* b, uint8_t* r) {
  for (int x = 0; x < width; ++x) {
    const uint32_t c = in[x];
    g[x] = static_cast<uint8_t>(c >> 8);
    b[x] = static_cast<uint8_t>(c);
    r[x] = static_cast<uint8_t>(c >> 16);
  }
}

}  // namespace

void scale_to_yuv420(const SharpScaler& scaler, const uint32_t* src, int src_pitch, RowSpan rows, AVFrame* f,
                     BandLines& lines) {
  RowSource source(scaler, src, src_pitch, lines);
  const int width = scaler.dst_width();
  const auto luma_bytes = static_cast<size_t>(width), chroma_bytes = static_cast<size_t>(width / 2);
  int last_id = -1, last_pair[2] = {-1, -1};
  for (int y = rows.first; y < rows.end; y += 2) {
    RowSource::Row pair[2];
    for (int k = 0; k < 2; ++k) {
      pair[k] = source.row(y + k);
      // The same pixels as the row above, converted a moment ago: its copy.
      if (pair[k].id == last_id)
        std::memcpy(plane_row(f, 0, y + k), plane_row(f, 0, y + k - 1), luma_bytes);
      else
        luma_row(pair[k].pixels, width, plane_row(f, 0, y + k));
      last_id = pair[k].id;
    }
    if (pair[0].id == last_pair[0] && pair[1].id == last_pair[1]) {
      for (int plane = 1; plane < 3; ++plane)
        std::memcpy(plane_row(f, plane, y / 2), plane_row(f, plane, y / 2 - 1), chroma_bytes);
    } else {
      chroma_row(pair[0].pixels, pair[1].pixels, width, plane_row(f, 1, y / 2), plane_row(f, 2, y / 2));
    }
    last_pair[0] = pair[0].id;
    last_pair[1] = pair[1].id;
  }
}

void scale_to_gbr(const SharpScaler& scaler, const uint32_t* src, int src_pitch, RowSpan rows, AVFrame* f,
                  BandLines& lines) {
  RowSource source(scaler, src, src_pitch, lines);
  const int width = scaler.dst_width();
  int last_id = -1;
  for (int y = rows.first; y < rows.end; ++y) {
    const RowSource::Row row = source.row(y);
    if (row.id == last_id) {
      for (int plane = 0; plane < 3; ++plane)
        std::memcpy(plane_row(f, plane, y), plane_row(f, plane, y - 1), static_cast<size_t>(width));
    } else {
      gbr_row(row.pixels, width, plane_row(f, 0, y), plane_row(f, 1, y), plane_row(f, 2, y));
    }
    last_id = row.id;
  }
}

}  // namespace whisker
