/*
 * Scaler and pixel buffer persist between calls, so a partial draw updates the last picture in
 * place and its other rows stay valid.
 */
#include "host/web/page_view.h"

#include <algorithm>

namespace whisker {

const uint32_t* PageView::draw(const uint8_t* frame, int fw, int fh, int width, int height, int first, int end,
                               bool full) {
  // Widened before multiplying: the product of two large ints could overflow and pass the limit.
  if (width < 1 || height < 1 || static_cast<int64_t>(width) * height > max_pixels) return nullptr;
  if (fw < 1 || fh < 1) return nullptr;
  const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (scaler_.src_width() != fw || scaler_.src_height() != fh || scaler_.dst_width() != width ||
      scaler_.dst_height() != height || pixels_.size() != size) {
    scaler_.configure(fw, fh, width, height, {}, SharpScaler::Step::covering);
    pixels_.assign(size, 0);
    // The buffer was just zeroed, so a partial draw would leave its other rows blank.
    full = true;
  }
  const auto* src = reinterpret_cast<const uint32_t*>(frame);
  const int pitch = width * 4;
  if (full) {
    scaler_.clear_bars(pixels_.data(), pitch);
    scaler_.scale(src, fw * 4, pixels_.data(), pitch);
    rows_[0] = 0;
    rows_[1] = height;
  } else {
    const RowSpan span = scaler_.scale(src, fw * 4, pixels_.data(), pitch, first, end);
    rows_[0] = span.first;
    // Keeps the range from running backwards: a span of 5 to 3 is stored as 5, 5, no rows.
    rows_[1] = std::max(span.first, span.end);
  }
  return pixels_.data();
}

}  // namespace whisker
