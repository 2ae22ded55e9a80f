#pragma once
// The picture as the page shows it, scaled here with the window's own rule
// and code (the same look, pixel for pixel), so that the page only copies
// the rows that changed into its canvas: without a GPU, a canvas's drawImage
// of a scaled picture costs the browser far more than the scaling does here.
// The page keeps two: its canvas and its screenshots.
#include <cstdint>
#include <vector>

#include "host/common/sharp_scaler.h"

namespace whisker {

class PageView {
 public:
  // A canvas larger than this (in pixels) is not drawn: 8K by 4K and more.
  static constexpr int64_t max_pixels = int64_t{8192} * 4608;

  // The frame (frame_width x frame_height RGBA rows) scaled sharp into a
  // width x height RGBA buffer, 4:3 with black bars. Only the rows showing
  // frame rows first .. end-1 are written, and the rows beside them that
  // blend with them; all of them, bars included, when `full` or the size
  // changed. Null when there is no frame or a size is out of range.
  const uint32_t* draw(const uint8_t* frame, int frame_width, int frame_height, int width, int height, int first,
                       int end, bool full);
  // The rows [first, end) the last draw wrote.
  const int* rows() const { return rows_; }

 private:
  SharpScaler scaler_;
  std::vector<uint32_t> pixels_;
  int rows_[2] = {0, 0};
};

}  // namespace whisker
