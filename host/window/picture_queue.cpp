/*
 * Drops refreshes that repeat the last picture taken, holds the rest until their time comes, and
 * recycles picture buffers through a pool.
 */
#include "host/window/picture_queue.h"

#include <algorithm>

namespace whisker {

Picture& PictureQueue::spare() {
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
  // Stored even when the pixels turn out equal, so the next refresh with this serial skips the
  // comparison.
  last_serial_ = serial;
  if (have_taken_ && same_image(last_taken_.image(), image)) return false;
  last_taken_.assign(t_ns, 0, image);
  have_taken_ = true;
  spare().assign(t_ns, 0, image);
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
    // The previously shown buffer lands in the front slot and goes to the pool.
    std::swap(shown_, waiting_.front());
    pool_.push_back(std::move(waiting_.front()));
    waiting_.pop_front();
    moved = true;
  }
  return moved;
}

}  // namespace whisker
