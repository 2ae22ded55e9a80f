/*
 * Moves virtual time forward and fires two periodic streams, music ticks and screen refreshes, in
 * time order. Each due time is computed from a running index, not by adding rounded periods, so
 * rounding errors do not pile up.
 */
#include "services/clock.h"

#include <algorithm>

namespace whisker {

int64_t VirtualClock::music_tick_time(int64_t k) {
  // 2048 / 1193182 s per tick, kept exact over any length of run.
  return static_cast<int64_t>(static_cast<__int128>(k) * 2048 * 1'000'000'000 / 1193182);
}

int64_t VirtualClock::refresh_time(int64_t n) const {
  return refresh_base_ + static_cast<int64_t>(static_cast<__int128>(n) * 1'000'000'000 / refresh_hz_);
}

void VirtualClock::advance_to_next_tick() { run_until(next_tick_); }

void VirtualClock::run_until(int64_t target) {
  while (true) {
    const bool tick_first = next_tick_ <= next_refresh_;
    const int64_t when = tick_first ? next_tick_ : next_refresh_;
    // An event due exactly at target still fires.
    if (when > target) break;
    now_ = when;
    if (tick_first) {
      next_tick_ = music_tick_time(++tick_index_);
    } else {
      next_refresh_ = refresh_time(++refresh_n_);
    }
    next_due_ = std::min(next_tick_, next_refresh_);
    if (listener_) {
      if (tick_first)
        listener_->on_music_tick(when);
      else
        listener_->on_refresh(when);
    }
  }
  now_ = target;
}

void VirtualClock::set_refresh_rate(int hz) {
  if (hz == refresh_hz_ || hz <= 0) return;
  // Must run before refresh_hz_ changes: the last refresh is timed at the old rate. From 70 to 60
  // after refresh 7 (100,000,000 ns), the next falls at 116,666,666 ns.
  refresh_base_ = refresh_time(refresh_n_ - 1);
  refresh_hz_ = hz;
  refresh_n_ = 1;
  next_refresh_ = refresh_time(1);
  next_due_ = std::min(next_tick_, next_refresh_);
}

}  // namespace whisker
