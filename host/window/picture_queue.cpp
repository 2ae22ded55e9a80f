#include "host/window/picture_queue.h"

#include <algorithm>
#include <cstring>

namespace whisker {

bool TimedPicture::same_as(const Image& image) const {
  if (image.width != width || image.height != height) return false;
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  return n == 0 || std::memcmp(pixels.data(), image.pixels, n) == 0;
}

std::vector<SourceRows> changed_rows(const TimedPicture& before, const TimedPicture& after, int gap) {
  std::vector<SourceRows> runs;
  if (before.width != after.width || before.height != after.height) {
    if (after.height > 0) runs.push_back({0, after.height});
    return runs;
  }
  const auto w = static_cast<size_t>(after.width);
  for (int y = 0; y < after.height; ++y) {
    const size_t at = static_cast<size_t>(y) * w;
    if (std::memcmp(before.pixels.data() + at, after.pixels.data() + at, w) == 0) continue;
    if (!runs.empty() && y - runs.back().end < gap)
      runs.back().end = y + 1;
    else
      runs.push_back({y, y + 1});
  }
  return runs;
}

TimedPicture& PictureQueue::spare() {
  if (pool_.empty()) {
    waiting_.emplace_back();
  } else {
    waiting_.push_back(std::move(pool_.back()));
    pool_.pop_back();
  }
  return waiting_.back();
}

bool PictureQueue::take(int64_t t_ns, const Image& image, uint64_t serial) {
  if (have_taken_ && serial == last_serial_) return false;
  last_serial_ = serial;
  if (have_taken_ && last_taken_.same_as(image)) return false;
  const size_t n = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  last_taken_.t_ns = t_ns;
  last_taken_.width = image.width;
  last_taken_.height = image.height;
  last_taken_.pixels.assign(image.pixels, image.pixels + n);
  have_taken_ = true;
  TimedPicture& p = spare();
  p.t_ns = t_ns;
  p.width = image.width;
  p.height = image.height;
  p.pixels.assign(image.pixels, image.pixels + n);
  return true;
}

bool PictureQueue::next_time(int64_t& t_ns) const {
  if (waiting_.empty()) return false;
  t_ns = waiting_.front().t_ns;
  return true;
}

bool PictureQueue::advance_to(int64_t t_ns) {
  bool moved = false;
  while (!waiting_.empty() && waiting_.front().t_ns <= t_ns) {
    std::swap(shown_, waiting_.front());
    pool_.push_back(std::move(waiting_.front()));
    waiting_.pop_front();
    moved = true;
  }
  return moved;
}

}  // namespace whisker
