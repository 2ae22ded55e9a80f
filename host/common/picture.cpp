/*
 * Copies the display's visual page into pictures that can be kept, and finds which rows differ
 * between two images. An Image only points at pixels, so a Picture makes its own copy, which later
 * drawing does not alter.
 */
#include "host/common/picture.h"

#include <cstring>

namespace whisker {

void Picture::assign(int64_t t, int screen_mode, const Image& img) {
  t_ns = t;
  mode = screen_mode;
  width = img.width;
  height = img.height;
  pixels.assign(img.pixels, img.pixels + static_cast<size_t>(img.width) * static_cast<size_t>(img.height));
}

Picture take_picture(const Display& display, int64_t t_ns) {
  Picture p;
  p.assign(t_ns, display.mode().mode, display.visual_image());
  return p;
}

bool take_picture(const Display& display, Picture& into, int64_t t_ns) {
  const Image img = display.visual_image();
  const int mode = display.mode().mode;
  // Compared before anything is written, so an unchanged screen keeps the time from which it has
  // stood.
  if (into.mode == mode && same_image(into.image(), img)) return false;
  // Into the buffer it has: a frame is as big as the last one, most times.
  into.assign(t_ns, mode, img);
  return true;
}

bool same_image(const Image& a, const Image& b) {
  if (a.width != b.width || a.height != b.height) return false;
  const size_t n = static_cast<size_t>(a.width) * static_cast<size_t>(a.height);
  // An empty image may have no pixels to point at, so memcmp is not called for it.
  return n == 0 || std::memcmp(a.pixels, b.pixels, n) == 0;
}

std::vector<SourceRows> changed_rows(const Image& before, const Image& after, int gap) {
  std::vector<SourceRows> runs;
  if (before.width != after.width || before.height != after.height) {
    if (after.height > 0) runs.push_back({0, after.height});
    return runs;
  }
  const auto w = static_cast<size_t>(after.width);
  if (w == 0) return runs;
  const auto same = [&](int y) {
    const size_t at = static_cast<size_t>(y) * w;
    return std::memcmp(before.pixels + at, after.pixels + at, w) == 0;
  };
  // With so large a gap any two changed rows would be joined, so the outermost two settle the
  // answer.
  if (gap >= after.height) {
    // One run at most: look in from both ends, never at the rows between.
    int first = 0, end = after.height;
    while (first < end && same(first)) ++first;
    while (end > first && same(end - 1)) --end;
    if (first < end) runs.push_back({first, end});
    return runs;
  }
  for (int y = 0; y < after.height; ++y) {
    if (same(y)) continue;
    // end is one past the run's last row. With gap 3 and a run ending at 3, a next change at row 5
    // joins it (5 - 3 = 2), while one at row 6 starts a new run.
    if (!runs.empty() && y - runs.back().end < gap)
      runs.back().end = y + 1;
    else
      runs.push_back({y, y + 1});
  }
  return runs;
}

}  // namespace whisker
