#pragma once
// Sharp scaling of a low-resolution picture to a large area, on the CPU.
//
// The picture is first enlarged by a whole multiple on each axis with
// nearest neighbour (every source pixel becomes an even block), then
// brought to its final size with a linear filter; so pixels stay even at
// any size and only the seams between blocks are blended. Which multiple
// (Step): the largest that fits, then the filter enlarges the rest (the
// video's frames); or the smallest at or above the final size, then the
// filter brings it down (the window): at a size that is no whole multiple
// this blends fewer pixels, most of all where the largest multiple that
// fits is 1 (a 640-wide picture at 800x600 or 1280x720 was a plain linear
// stretch), as DOSBox Staging's "sharp" look does. The
// picture keeps a fixed aspect (4:3, as a monitor showed every mode) inside
// the destination and is centred there; the rest is the bars.
//
// These are the same rules as the window's GPU path (a texture scaled by a
// whole multiple with nearest, then drawn with a linear filter, texel
// centres at half-pixel positions, edges clamped). Weights are kept in 12
// fraction bits, so a pixel differs from the exact filter by less than one
// level.
//
// The tables (for each destination row and column: the two source rows or
// columns it reads and the weight between them) are worked out once in
// configure(); scaling a frame then only reads them. The destination is
// any 32-bit buffer with a pitch: a window surface, a video frame, an image.
//
//   SharpScaler scaler;
//   scaler.configure(320, 200, 1920, 1080);   // e.g. a video frame
//   scaler.clear_bars(frame, pitch);          // once per size
//   scaler.scale(picture, 320 * 4, frame, pitch);
//
// and, when only some source rows changed since the last frame written:
//
//   RowSpan rows = scaler.scale(picture, src_pitch, frame, pitch, first, end);
//   // rows.first .. rows.end of the destination were written
#include <cstdint>
#include <vector>

#include "services/display.h"

namespace whisker {

// A rectangle in destination pixels.
struct PixelRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const PixelRect&) const = default;
};

// Destination rows first .. end - 1 (empty when end <= first).
struct RowSpan {
  int first = 0, end = 0;
  bool empty() const { return end <= first; }
  bool operator==(const RowSpan&) const = default;
};

// The shape the picture keeps: width : height.
struct Aspect {
  int width = 4, height = 3;
};

// The largest rectangle of the given aspect inside w x h, centred.
PixelRect fit_aspect(int w, int h, Aspect aspect = {});

class SharpScaler {
 public:
  enum class Step {
    within,    // the largest whole multiple that fits (at least 1)
    covering,  // the smallest whole multiple at or above the final size
  };

  // Tables for a src_w x src_h picture shown in a dst_w x dst_h buffer.
  // Does nothing when the sizes are those already configured. Sizes below 1
  // leave an empty picture (scale writes nothing).
  void configure(int src_w, int src_h, int dst_w, int dst_h, Aspect aspect = {}, Step step = Step::within);

  // Where the picture lands in the destination; the bars are the rest.
  PixelRect picture() const { return picture_; }
  int src_width() const { return src_w_; }
  int src_height() const { return src_h_; }
  int dst_width() const { return dst_w_; }
  int dst_height() const { return dst_h_; }
  // The whole multiples of the nearest-neighbour step.
  int multiple_x() const { return kx_; }
  int multiple_y() const { return ky_; }

  // Paints everything outside picture() opaque black.
  void clear_bars(uint32_t* dst, int dst_pitch) const;

  // Writes the destination rows that show source rows first_row .. end_row-1
  // (the whole picture by default) and returns them. src holds src_h rows of
  // src_w pixels 0xAARRGGBB, src_pitch bytes apart; dst_pitch is in bytes.
  // Output pixels are opaque (alpha 0xFF). Rows next to the span that blend
  // with it are rewritten too, so the result equals scaling the whole
  // picture again.
  RowSpan scale(const uint32_t* src, int src_pitch, uint32_t* dst, int dst_pitch, int first_row = 0,
                int end_row = 1 << 30);

  // The destination rows that show source rows first_row .. end_row-1.
  RowSpan rows_for(int first_row, int end_row) const;

  // Writes exactly the destination rows of `rows` (within the picture) from
  // the whole source picture, with `scratch` (from scratch()) for its
  // working row. Calls for disjoint rows may run at once, each with its own
  // scratch (the video splits a frame across threads this way).
  void scale_rows(const uint32_t* src, int src_pitch, uint32_t* dst, int dst_pitch, RowSpan rows,
                  std::vector<uint32_t>& scratch) const;
  std::vector<uint32_t> scratch() const;

  // Destination row y of the picture (picture().y <= y < picture().y +
  // picture().h): its picture().w pixels into out, as scale_rows writes
  // them, for a caller that takes the row on at once (the video converts it
  // to its planes) and so needs no whole picture. scratch as for scale_rows.
  void scale_row(const uint32_t* src, int src_pitch, int y, uint32_t* out, std::vector<uint32_t>& scratch) const;
  // Destination row y shows the very pixels of row y - 1 (both within the
  // picture: inside a block of the nearest step, or the same blend).
  bool repeats_row_above(int y) const {
    const int py = y - picture_.y;
    return py > 0 && py < picture_.h && rows_[static_cast<size_t>(py)] == rows_[static_cast<size_t>(py - 1)];
  }

 private:
  // One destination row or column: it reads source lines a and b, b with
  // weight w of 4096 (w == 0: a alone).
  struct Tap {
    int a = 0, b = 0;
    uint32_t w = 0;
    bool operator==(const Tap&) const = default;
  };
  static std::vector<Tap> taps(int src, int multiple, int dst);

  int src_w_ = 0, src_h_ = 0, dst_w_ = 0, dst_h_ = 0;
  Aspect aspect_{};
  Step step_ = Step::within;
  int kx_ = 1, ky_ = 1;
  PixelRect picture_{};
  std::vector<Tap> columns_, rows_;
  // For each source row: the first and one past the last picture row using it.
  std::vector<int> row_first_, row_end_;
  std::vector<uint32_t> blend_;  // one vertically blended source row, 3 channels a pixel
};

// The picture scaled to out_w x out_h as the window shows it (4:3 with
// bars, Step::covering), as RGB bytes: the screenshots' picture.
std::vector<uint8_t> sharp_rgb(const Image& image, int out_w, int out_h);

}  // namespace whisker
