/*
 * Turns two sizes into per-axis tables, then resamples pixels by reading them. configure() fits
 * the picture, picks the multiples, has taps() work out each axis and inverts the row table, so
 * that rows_for() can go from source rows to destination rows. scale() passes that span to
 * scale_rows(), which copies repeated rows and hands the others to scale_row(). configure() must
 * come first, and again after a size change, as the rest reads its tables.
 */
#include "host/common/sharp_scaler.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "host/common/palette.h"

namespace whisker {

namespace {

constexpr uint32_t opaque = 0xFF000000u;
// Twelve bits is the most that lets two blends in a row fit 32 bits: 255 * 4096 * 4096 plus the
// rounding half is 4286578688, just under 2^32. scale_row() relies on this.
constexpr int weight_bits = 12;
constexpr uint32_t one = 1u << weight_bits;

uint32_t* row_at(uint32_t* base, int pitch, int y) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(base) + static_cast<ptrdiff_t>(y) * pitch);
}
const uint32_t* row_at(const uint32_t* base, int pitch, int y) {
  return reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(base) + static_cast<ptrdiff_t>(y) * pitch);
}

// The three colours of a pixel in lanes 21 bits apart: a weighted sum of
// two pixels (weights of 12 bits) then fits every lane without a carry.
constexpr int lane = 21;
// Makes the shift in gather() round to nearest instead of down. A full lane reaches 255 * 4096 +
// 2048 = 1046528, still below 2^21.
constexpr uint64_t lane_half = (uint64_t{one / 2}) | (uint64_t{one / 2} << lane) | (uint64_t{one / 2} << 2 * lane);

uint64_t spread(uint32_t c) {
  return (c & 0xFFu) | (uint64_t{c & 0xFF00u} << (lane - 8)) | (uint64_t{c & 0xFF0000u} << (2 * lane - 16));
}

// Lanes holding 12 fraction bits, rounded to a pixel.
uint32_t gather(uint64_t v) {
  // The shift leaves each lane's fraction bits in bits 9 to 20 of the lane below, hence the masks.
  v = (v + lane_half) >> weight_bits;
  return opaque | static_cast<uint32_t>(v & 0xFFu) | static_cast<uint32_t>(((v >> lane) & 0xFFu) << 8) |
         static_cast<uint32_t>(((v >> (2 * lane)) & 0xFFu) << 16);
}

uint32_t channel(uint32_t c, int shift) { return (c >> shift) & 0xFFu; }

uint32_t mix(uint32_t a, uint32_t b, uint32_t w) { return gather(spread(a) * (one - w) + spread(b) * w); }

}  // namespace

// Tries the full width first and falls back to the full height: 1920x1080 at 4:3 would need 1440
// rows, so it becomes 1440x1080 at x = 240. An odd pixel left over goes to the right or bottom
// bar. Rounding down can give a side of 0, which configure() treats as empty.
PixelRect fit_aspect(int w, int h, Aspect aspect) {
  if (w <= 0 || h <= 0 || aspect.width <= 0 || aspect.height <= 0) return {};
  int pw = w, ph = static_cast<int>(static_cast<int64_t>(w) * aspect.height / aspect.width);
  if (ph > h) {
    ph = h;
    pw = static_cast<int>(static_cast<int64_t>(h) * aspect.width / aspect.height);
  }
  return {(w - pw) / 2, (h - ph) / 2, pw, ph};
}

// Example: src 2, multiple 2, dst 3 gives {0,0,0}, {0,1,2048}, {1,1,0}; only the middle pixel
// straddles the seam and takes half of each source pixel.
std::vector<SharpScaler::Tap> SharpScaler::taps(int src, int multiple, int dst) {
  // Destination pixel x samples the enlarged picture (src * multiple wide)
  // at its centre, (x + 0.5) * enlarged / dst - 0.5 in texel units, as a
  // GPU's linear filter does; worked out exactly in whole numbers.
  std::vector<Tap> out(static_cast<size_t>(std::max(dst, 0)));
  const int64_t enlarged = static_cast<int64_t>(src) * multiple, den = 2 * static_cast<int64_t>(dst);
  for (int x = 0; x < dst; ++x) {
    const int64_t num = (2 * static_cast<int64_t>(x) + 1) * enlarged - dst;
    // Division must round down, also below zero (the first pixels when enlarging), so that frac
    // stays within 0 .. den - 1; plain C++ division rounds toward zero.
    int64_t t0 = num >= 0 ? num / den : -((-num + den - 1) / den);
    const int64_t frac = num - t0 * den;
    auto w = static_cast<uint32_t>((frac * one + den / 2) / den);
    int64_t t1 = t0 + 1;
    // Rounding can bring the weight up to 4096 once dst is 4096 or more. That means the next texel
    // alone, so step to it and keep stored weights below one.
    if (w == one) {
      t0 = t1;
      w = 0;
    }
    // Samples beyond an edge repeat the edge texel. This needs enlarged to be at least 1, which
    // configure() ensures.
    t0 = std::clamp<int64_t>(t0, 0, enlarged - 1);
    t1 = std::clamp<int64_t>(t1, 0, enlarged - 1);
    Tap tap{static_cast<int>(t0 / multiple), static_cast<int>(t1 / multiple), w};
    // One form for every tap that reads a single line: repeats_row_above() compares taps field by
    // field, and scale_row() takes w == 0 as its sign to skip blending.
    if (tap.a == tap.b || tap.w == 0) tap = {tap.a, tap.a, 0};
    out[static_cast<size_t>(x)] = tap;
  }
  return out;
}

void SharpScaler::configure(int src_w, int src_h, int dst_w, int dst_h, Aspect aspect, Step step) {
  if (src_w == src_w_ && src_h == src_h_ && dst_w == dst_w_ && dst_h == dst_h_ && aspect.width == aspect_.width &&
      aspect.height == aspect_.height && step == step_)
    return;
  step_ = step;
  src_w_ = src_w;
  src_h_ = src_h;
  dst_w_ = dst_w;
  dst_h_ = dst_h;
  aspect_ = aspect;
  picture_ = src_w > 0 && src_h > 0 ? fit_aspect(dst_w, dst_h, aspect) : PixelRect{};
  // With an empty picture, clear_bars() paints the whole destination and rows_for() returns an
  // empty span.
  if (picture_.w <= 0 || picture_.h <= 0) {
    picture_ = {};
    columns_.clear();
    rows_.clear();
    row_first_.assign(static_cast<size_t>(std::max(src_h, 0)), 0);
    row_end_.assign(static_cast<size_t>(std::max(src_h, 0)), 0);
    return;
  }
  // Adding src - 1 before dividing rounds up: 640 columns shown at 800 give 1439 / 640 = 2 when
  // covering, 800 / 640 = 1 within.
  const int round_up = step == Step::covering ? 1 : 0;
  kx_ = std::max(1, (picture_.w + round_up * (src_w - 1)) / src_w);
  ky_ = std::max(1, (picture_.h + round_up * (src_h - 1)) / src_h);
  columns_ = taps(src_w, kx_, picture_.w);
  rows_ = taps(src_h, ky_, picture_.h);
  // Start values that leave the min and max in rows_for() unchanged, for source rows that no tap
  // reads when the picture is shrunk.
  row_first_.assign(static_cast<size_t>(src_h), picture_.h);
  row_end_.assign(static_cast<size_t>(src_h), 0);
  for (int y = 0; y < picture_.h; ++y) {
    const Tap& t = rows_[static_cast<size_t>(y)];
    // A seam row counts for both its source rows, so a change in either redraws it. With the row
    // taps {0,0}, {0,1}, {1,1}, source row 0 covers picture rows 0 to 1 and source row 1 covers 1
    // to 2.
    for (const int r : {t.a, t.b}) {
      row_first_[static_cast<size_t>(r)] = std::min(row_first_[static_cast<size_t>(r)], y);
      row_end_[static_cast<size_t>(r)] = std::max(row_end_[static_cast<size_t>(r)], y + 1);
    }
  }
  blend_.assign(static_cast<size_t>(src_w) * 3, 0);
}

RowSpan SharpScaler::rows_for(int first_row, int end_row) const {
  first_row = std::max(first_row, 0);
  end_row = std::min(end_row, src_h_);
  if (picture_.h <= 0 || end_row <= first_row) return {};
  int lo = picture_.h, hi = 0;
  for (int r = first_row; r < end_row; ++r) {
    lo = std::min(lo, row_first_[static_cast<size_t>(r)]);
    hi = std::max(hi, row_end_[static_cast<size_t>(r)]);
  }
  if (hi <= lo) return {};
  return {picture_.y + lo, picture_.y + hi};
}

void SharpScaler::clear_bars(uint32_t* dst, int dst_pitch) const {
  const auto fill = [&](int y, int x0, int x1) {
    if (x1 > x0) std::fill(row_at(dst, dst_pitch, y) + x0, row_at(dst, dst_pitch, y) + x1, opaque);
  };
  for (int y = 0; y < dst_h_; ++y) {
    if (y < picture_.y || y >= picture_.y + picture_.h) {
      fill(y, 0, dst_w_);
    } else {
      fill(y, 0, picture_.x);
      fill(y, picture_.x + picture_.w, dst_w_);
    }
  }
}

RowSpan SharpScaler::scale(const uint32_t* src, int src_pitch, uint32_t* dst, int dst_pitch, int first_row,
                           int end_row) {
  // Uses the member blend_ as working row, so two scale() calls on one scaler must not overlap in
  // time; scale_rows() with separate scratch may.
  const RowSpan span = rows_for(first_row, end_row);
  scale_rows(src, src_pitch, dst, dst_pitch, span, blend_);
  return span;
}

std::vector<uint32_t> SharpScaler::scratch() const { return std::vector<uint32_t>(blend_.size()); }

void SharpScaler::scale_rows(const uint32_t* src, int src_pitch, uint32_t* dst, int dst_pitch, RowSpan span,
                             std::vector<uint32_t>& scratch) const {
  span.first = std::max(span.first, picture_.y);
  span.end = std::min(span.end, picture_.y + picture_.h);
  const auto width = static_cast<size_t>(picture_.w);
  for (int y = span.first; y < span.end; ++y) {
    uint32_t* out = row_at(dst, dst_pitch, y) + picture_.x;
    // Inside a block of the nearest step, rows repeat: copy the one above.
    if (y > span.first && repeats_row_above(y)) {
      // The first row of a span is always computed: the row above it lies outside this call and
      // may not be written yet, or belong to another thread.
      std::memcpy(out, row_at(dst, dst_pitch, y - 1) + picture_.x, width * sizeof(uint32_t));
      continue;
    }
    scale_row(src, src_pitch, y, out, scratch);
  }
}

void SharpScaler::scale_row(const uint32_t* src, int src_pitch, int y, uint32_t* out,
                            std::vector<uint32_t>& scratch) const {
  if (scratch.size() < blend_.size()) scratch.resize(blend_.size());
  const auto width = static_cast<size_t>(picture_.w);
  const Tap& ty = rows_[static_cast<size_t>(y - picture_.y)];
  // A seam between two rows that are the same (the show's blank lines, a
  // colour that runs on) blends to that row: scaled as it alone, the same
  // pixels to the bit, for a fraction of the work.
  const bool one_row = ty.w == 0 || std::memcmp(row_at(src, src_pitch, ty.a), row_at(src, src_pitch, ty.b),
                                                static_cast<size_t>(src_w_) * sizeof(uint32_t)) == 0;
  if (one_row) {
    const uint32_t* in = row_at(src, src_pitch, ty.a);
    for (size_t x = 0; x < width; ++x) {
      const Tap& tx = columns_[x];
      const uint32_t a = in[tx.a], b = in[tx.b];
      // Likewise across: a seam between two equal pixels is that pixel.
      out[x] = tx.w == 0 || a == b ? (a | opaque) : mix(a, b, tx.w);
    }
    return;
  }
  // A seam between two source rows: blend them once at the source's
  // width (12 fraction bits kept), then across.
  const uint32_t* in0 = row_at(src, src_pitch, ty.a);
  const uint32_t* in1 = row_at(src, src_pitch, ty.b);
  // Sums stay unrounded here, in the order blue, green, red, so each pixel is rounded once, after
  // the blend across.
  uint32_t* v = scratch.data();
  for (int x = 0; x < src_w_; ++x, v += 3) {
    for (int c = 0; c < 3; ++c) {
      const int shift = 8 * c;
      v[c] = channel(in0[x], shift) * (one - ty.w) + channel(in1[x], shift) * ty.w;
    }
  }
  for (size_t x = 0; x < width; ++x) {
    const Tap& tx = columns_[x];
    const uint32_t* va = scratch.data() + 3 * static_cast<size_t>(tx.a);
    uint32_t pixel = opaque;
    if (tx.w == 0) {
      for (int c = 0; c < 3; ++c) pixel |= ((va[c] + one / 2) >> weight_bits) << (8 * c);
    } else {
      const uint32_t* vb = scratch.data() + 3 * static_cast<size_t>(tx.b);
      for (int c = 0; c < 3; ++c)
        pixel |= ((va[c] * (one - tx.w) + vb[c] * tx.w + (one * one) / 2) >> (2 * weight_bits)) << (8 * c);
    }
    out[x] = pixel;
  }
}

std::vector<uint8_t> sharp_rgb(const Image& img, int out_w, int out_h) {
  std::vector<uint8_t> rgb(static_cast<size_t>(std::max(out_w, 0)) * static_cast<size_t>(std::max(out_h, 0)) * 3);
  // Without a usable source the result keeps its requested size and stays black; an output size
  // below 1 gives an empty vector.
  if (!img.pixels || img.width <= 0 || img.height <= 0 || rgb.empty()) return rgb;
  std::vector<uint32_t> argb(static_cast<size_t>(img.width) * static_cast<size_t>(img.height));
  convert_to_argb(img, argb.data(), img.width * 4);
  std::vector<uint32_t> out(static_cast<size_t>(out_w) * static_cast<size_t>(out_h));
  SharpScaler scaler;
  scaler.configure(img.width, img.height, out_w, out_h, {}, SharpScaler::Step::covering);
  scaler.clear_bars(out.data(), out_w * 4);
  scaler.scale(argb.data(), img.width * 4, out.data(), out_w * 4);
  for (size_t i = 0; i < out.size(); ++i) {
    rgb[3 * i] = static_cast<uint8_t>(out[i] >> 16);
    rgb[3 * i + 1] = static_cast<uint8_t>(out[i] >> 8);
    rgb[3 * i + 2] = static_cast<uint8_t>(out[i]);
  }
  return rgb;
}

}  // namespace whisker
