#include "host/common/pacer.h"

#include <algorithm>

namespace whisker {

namespace {
constexpr int64_t first_idle_step_ns = 5'000'000;
constexpr int64_t max_idle_step_ns = 50'000'000;
}  // namespace

void Pacer::sync(int64_t t_ns, int64_t wall_ns) {
  synced_ = true;
  virtual_base_ = t_ns;
  wall_base_ = wall_ns;
}

Pacer::Wait Pacer::next(int64_t t_ns, int64_t wall_ns, Pending pending) {
  if (!synced_) {
    sync(t_ns, wall_ns);
    return {};
  }
  const int64_t due = wall_at(t_ns);
  if (pending == Pending::key_only && policy_.still_wait_ns > 0) {
    // Behind or not, the wait ends with a resync: no catching up after it.
    return {std::max(due, wall_ns) + policy_.still_wait_ns, true, true};
  }
  if (wall_ns - due > policy_.max_lag_ns) {
    sync(t_ns, wall_ns);
    return {};
  }
  if (pending != Pending::something && policy_.run_ahead_ns > 0) {
    // Run on, then sleep on the events in one go.
    if (due - wall_ns <= policy_.run_ahead_ns) return {};
    return {due, true, false};
  }
  if (due > wall_ns) return {due, false, false};
  return {};
}

void Pacer::waited(const Wait& w, int64_t t_ns, int64_t wall_ns, bool by_key) {
  if (w.drops_time)
    sync(t_ns, wall_ns);
  else if (by_key)
    key(t_ns, wall_ns);
}

void Pacer::key(int64_t t_ns, int64_t wall_ns) {
  if (synced_ && wall_at(t_ns) > wall_ns) sync(t_ns, wall_ns);
}

int64_t Pacer::idle_step(int64_t wall_ns) {
  // A clock that went back gives no step rather than a negative one.
  const int64_t since = idled_ ? wall_ns - last_idle_ns_ : first_idle_step_ns;
  idled_ = true;
  last_idle_ns_ = wall_ns;
  return std::clamp(since, int64_t{0}, max_idle_step_ns);
}

}  // namespace whisker
