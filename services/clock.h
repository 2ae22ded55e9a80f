#pragma once
// The virtual clock. Every service call charges its cost here before its
// effect shows; as virtual time passes the clock ticks the music player and,
// at each vertical refresh, lets the host sample the visual page. Tones,
// frames and pauses are therefore in step by construction, and a headless
// run repeats exactly.
#include <cstdint>

namespace whisker {

class ClockListener {
 public:
  virtual ~ClockListener() = default;
  // A music player tick (2048 / 1193182 s) falls due at t_ns.
  virtual void on_music_tick(int64_t t_ns) = 0;
  // A vertical refresh at t_ns: the picture a person sees now.
  virtual void on_refresh(int64_t t_ns) = 0;
};

class VirtualClock {
 public:
  // Time of music tick k (k >= 1), in whole nanoseconds.
  static int64_t music_tick_time(int64_t k);

  int64_t now() const { return now_; }
  // When the next vertical refresh falls due (during a refresh: the one
  // after it), at the refresh rate in force now.
  int64_t next_refresh() const { return next_refresh_; }

  // Let ns of virtual time pass, firing every tick and refresh on the way
  // in time order (a tick before a refresh at the same instant). Most
  // charges (a plotted point, a character) end before the next of either:
  // those only move the time on.
  void charge(int64_t ns) {
    if (ns <= 0) return;
    const int64_t target = now_ + ns;
    if (target < next_due_) {
      now_ = target;
      return;
    }
    run_until(target);
  }
  // Let time pass up to and including the next music tick.
  void advance_to_next_tick();

  // 60 in the 480-line mode, 70 in the others. Takes effect from the last
  // refresh, so the refresh stream never jumps.
  void set_refresh_rate(int hz);
  int refresh_rate() const { return refresh_hz_; }

  void set_listener(ClockListener* listener) { listener_ = listener; }

 private:
  void run_until(int64_t target);
  int64_t refresh_time(int64_t n) const;

  int64_t now_ = 0;
  ClockListener* listener_ = nullptr;
  int64_t tick_index_ = 1;
  int64_t next_tick_ = music_tick_time(1);
  int refresh_hz_ = 70;
  int64_t refresh_base_ = 0;
  int64_t refresh_n_ = 1;
  int64_t next_refresh_ = refresh_time(1);
  int64_t next_due_ = next_tick_ < next_refresh_ ? next_tick_ : next_refresh_;  // the earlier of the two
};

}  // namespace whisker
