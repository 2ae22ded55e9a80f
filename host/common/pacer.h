#pragma once
// Virtual time against the wall clock, for a host that shows the show as
// it happens (the window, the page). The show computes ahead at its own
// speed and calls refresh() at each of its ticks; the pacer says when the
// host is to be at that tick on the wall clock, and the host waits (or
// polls its events) until then. Pure logic: every wall time comes in as an
// argument, so it is tested without a clock.
//
// What it keeps:
// - a virtual time tied to a wall time (sync), from which every other
//   tick's moment follows;
// - the lag limit: a show further behind than that (a dragged window, a
//   hidden tab, a slow machine) picks up from where it is instead of
//   rushing through the pictures it missed;
// - running ahead: a host that holds pictures and sound until their moment
//   may let the show compute ahead while nothing is pending, and sleep in
//   one go; a key ends that at once, as what it brings about must be seen;
// - the still wait: while the show waits for a key with nothing to show or
//   sound, nothing changes until a key comes, so one look now and then is
//   enough, and the time spent waiting is dropped (nobody can see it);
// - the idle cap: while a command runs, virtual time follows the wall
//   clock in steps of at most 50 ms.
#include <cstdint>

namespace whisker {

class Pacer {
 public:
  struct Policy {
    // Further behind than this, the show picks up from where it is.
    int64_t max_lag_ns = 100'000'000;
    // How far the show may compute ahead while nothing is pending; 0 for a
    // host that shows each picture as it comes.
    int64_t run_ahead_ns = 0;
    // How long a still wait for a key sleeps past the tick's moment; 0:
    // no still wait (a still key wait is paced as a quiet one).
    int64_t still_wait_ns = 0;
  };

  // What the show has pending at a refresh, as its host sees it.
  enum class Pending {
    something,  // a picture or a sound waits for its moment
    nothing,    // nothing to show or sound
    key_only,   // nothing, and the show waits for a key
  };

  // What the host does before the show goes on.
  struct Wait {
    int64_t until_ns = 0;      // sleep until this wall time; none at or before now
    bool ends_on_key = false;  // a key (or a close) ends the sleep early
    bool drops_time = false;   // afterwards the show picks up from where it is
  };

  explicit Pacer(Policy policy) : policy_(policy) {}

  const Policy& policy() const { return policy_; }
  bool synced() const { return synced_; }
  // Virtual time t_ns is due at wall time wall_ns from now on.
  void sync(int64_t t_ns, int64_t wall_ns);
  // The wall time at which virtual time t_ns is due.
  int64_t wall_at(int64_t t_ns) const { return wall_base_ + (t_ns - virtual_base_); }
  // The virtual time due at wall time wall_ns.
  int64_t virtual_at(int64_t wall_ns) const { return virtual_base_ + (wall_ns - wall_base_); }
  // How far virtual time t_ns is ahead of wall time wall_ns (below 0: behind).
  int64_t ahead(int64_t t_ns, int64_t wall_ns) const { return wall_at(t_ns) - wall_ns; }

  // A refresh at virtual time t_ns, at wall time wall_ns: what to wait for
  // before the show goes on. The first one syncs. A lag past the limit
  // resyncs and waits for nothing.
  Wait next(int64_t t_ns, int64_t wall_ns, Pending pending);
  // The wait `w` of the refresh at t_ns is over at wall_ns, ended early by
  // a key when `by_key`.
  void waited(const Wait& w, int64_t t_ns, int64_t wall_ns, bool by_key);
  // A key came at the refresh at t_ns: a show running ahead of the wall
  // clock is brought back to it.
  void key(int64_t t_ns, int64_t wall_ns);

  // While a command runs: the virtual time to let pass at wall_ns, the
  // wall time since the last call, at most 50 ms (5 ms the first time).
  int64_t idle_step(int64_t wall_ns);

 private:
  Policy policy_;
  bool synced_ = false;
  int64_t virtual_base_ = 0;
  int64_t wall_base_ = 0;
  bool idled_ = false;
  int64_t last_idle_ns_ = 0;
};

}  // namespace whisker
