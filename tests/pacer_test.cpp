// The pacing of virtual time against the wall clock that the window and the
// page share: the lag limit and its resync, running ahead and the key that
// ends it, the still wait for a key, the idle steps of a running command.
// Wall times are plain numbers here; the figures are the hosts' own (the
// window: 250 ms ahead; the page: a still wait of 500 ms; both: 100 ms of
// lag), written out rather than taken from the code.
#include "host/common/pacer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace whisker {
namespace {

constexpr int64_t ms = 1'000'000;

Pacer::Policy window_policy() {
  Pacer::Policy p;
  p.max_lag_ns = 100 * ms;
  p.run_ahead_ns = 250 * ms;
  return p;
}

Pacer::Policy page_policy() {
  Pacer::Policy p;
  p.max_lag_ns = 100 * ms;
  p.still_wait_ns = 500 * ms;
  return p;
}

// A pacer whose virtual time 0 is due at wall time 1 s.
Pacer synced(Pacer::Policy policy) {
  Pacer p(policy);
  EXPECT_FALSE(p.synced());
  const Pacer::Wait first = p.next(0, 1000 * ms, Pacer::Pending::something);
  EXPECT_LE(first.until_ns, 1000 * ms) << "the first refresh waits for nothing";
  EXPECT_TRUE(p.synced());
  return p;
}

TEST(Pacer, TheFirstRefreshTiesTheClocks) {
  Pacer p(window_policy());
  p.next(7000 * ms, 3000 * ms, Pacer::Pending::something);
  EXPECT_EQ(p.wall_at(7000 * ms), 3000 * ms);
  EXPECT_EQ(p.wall_at(7010 * ms), 3010 * ms);
  EXPECT_EQ(p.virtual_at(3600 * ms), 7600 * ms);
  EXPECT_EQ(p.ahead(7020 * ms, 3005 * ms), 15 * ms);
  EXPECT_EQ(p.ahead(7020 * ms, 3030 * ms), -10 * ms);
}

TEST(Pacer, AShowAheadWaitsForItsMoment) {
  for (const Pacer::Policy policy : {window_policy(), page_policy()}) {
    Pacer p = synced(policy);
    const Pacer::Wait w = p.next(16 * ms, 1005 * ms, Pacer::Pending::something);
    EXPECT_EQ(w.until_ns, 1016 * ms);
    EXPECT_FALSE(w.ends_on_key) << "a picture's moment is kept, key or not";
    EXPECT_FALSE(w.drops_time);
    p.waited(w, 16 * ms, 1016 * ms, false);
    EXPECT_EQ(p.wall_at(16 * ms), 1016 * ms) << "a wait kept to its end changes nothing";
  }
}

TEST(Pacer, ALagPastTheLimitPicksUpFromWhereTheShowIs) {
  struct Case {
    int64_t behind_ns;
    bool resyncs;
  };
  const Case cases[] = {
      {0, false}, {1 * ms, false}, {99 * ms, false}, {100 * ms, false}, {100 * ms + 1, true}, {2000 * ms, true},
  };
  for (const Pacer::Policy policy : {window_policy(), page_policy()}) {
    for (const Pacer::Pending pending : {Pacer::Pending::something, Pacer::Pending::nothing}) {
      for (const Case& c : cases) {
        Pacer p = synced(policy);
        const int64_t t = 500 * ms, wall = 1500 * ms + c.behind_ns;
        const Pacer::Wait w = p.next(t, wall, pending);
        EXPECT_LE(w.until_ns, wall) << "behind by " << c.behind_ns << " ns: no wait";
        EXPECT_EQ(p.wall_at(t), c.resyncs ? wall : 1500 * ms) << "behind by " << c.behind_ns << " ns";
      }
    }
  }
}

TEST(Pacer, AStallDoesNotMakeTheShowRush) {
  // Refreshes 70 times a second with 1 ms of work each; at the 50th the
  // host stalls for a second (a dragged window). Afterwards the refreshes
  // are paced again at once instead of running through the missed second.
  constexpr int64_t frame = 14'285'714;
  Pacer p(window_policy());
  int64_t wall = 1000 * ms;
  std::vector<int64_t> shown;  // when each refresh's picture was shown
  for (int i = 0; i < 120; ++i) {
    const int64_t t = i * frame;
    const Pacer::Wait w = p.next(t, wall, Pacer::Pending::something);
    if (w.until_ns > wall) wall = w.until_ns;
    shown.push_back(wall);
    wall += 1 * ms;
    if (i == 50) wall += 1000 * ms;
  }
  int unpaced = 0;
  for (size_t i = 52; i < shown.size(); ++i)
    if (shown[i] - shown[i - 1] < frame - 1) ++unpaced;
  EXPECT_EQ(unpaced, 0) << "refreshes after the stall came faster than the show's own rate";
  EXPECT_GE(shown[51] - shown[50], 1000 * ms);
}

TEST(Pacer, WhileNothingIsPendingTheWindowRunsAheadThenSleepsUntilAKey) {
  Pacer p = synced(window_policy());
  // Up to a quarter of a second ahead: no sleep at all.
  for (const int64_t ahead : {1 * ms, 100 * ms, 250 * ms}) {
    const Pacer::Wait w = p.next(ahead, 1000 * ms, Pacer::Pending::nothing);
    EXPECT_LE(w.until_ns, 1000 * ms) << ahead / ms << " ms ahead";
  }
  // Beyond it: one sleep to the moment, which a key ends.
  const Pacer::Wait w = p.next(250 * ms + 1, 1000 * ms, Pacer::Pending::nothing);
  EXPECT_EQ(w.until_ns, 1250 * ms + 1);
  EXPECT_TRUE(w.ends_on_key);
  EXPECT_FALSE(w.drops_time);
  // With something pending the same lead is slept off to the moment.
  const Pacer::Wait busy = p.next(300 * ms, 1000 * ms, Pacer::Pending::something);
  EXPECT_EQ(busy.until_ns, 1300 * ms);
  EXPECT_FALSE(busy.ends_on_key);
}

TEST(Pacer, AKeyBringsTheClocksTogether) {
  Pacer p = synced(window_policy());
  // The show stood 200 ms ahead when the key came at wall 1.1 s: what the
  // key brings about is due now, not 200 ms from now.
  p.key(300 * ms, 1100 * ms);
  EXPECT_EQ(p.wall_at(300 * ms), 1100 * ms);
  EXPECT_EQ(p.wall_at(310 * ms), 1110 * ms);
  // A show behind the clock keeps its place: a key does not push it back.
  p.key(310 * ms, 1150 * ms);
  EXPECT_EQ(p.wall_at(310 * ms), 1110 * ms);
  // A key exactly on time changes nothing either.
  p.key(320 * ms, 1120 * ms);
  EXPECT_EQ(p.wall_at(320 * ms), 1120 * ms);
}

TEST(Pacer, ASleepEndedByAKeyResyncsAndOneSleptToItsEndDoesNot) {
  Pacer p = synced(window_policy());
  const Pacer::Wait w = p.next(400 * ms, 1000 * ms, Pacer::Pending::nothing);
  ASSERT_EQ(w.until_ns, 1400 * ms);
  p.waited(w, 400 * ms, 1120 * ms, true);
  EXPECT_EQ(p.wall_at(400 * ms), 1120 * ms);

  Pacer q = synced(window_policy());
  const Pacer::Wait v = q.next(400 * ms, 1000 * ms, Pacer::Pending::nothing);
  q.waited(v, 400 * ms, 1400 * ms, false);
  EXPECT_EQ(q.wall_at(400 * ms), 1400 * ms);
}

TEST(Pacer, AStillKeyWaitIsCappedAndDropsTheTimeItTook) {
  struct Case {
    int64_t t_ns;  // the refresh, against a start at wall 1 s
    int64_t wall_ns;
    int64_t until_ns;  // half a second past the moment, or past now when behind
  };
  // clang-format off
  const Case cases[] = {
      {0, 1000 * ms, 1500 * ms},
      {20 * ms, 1000 * ms, 1520 * ms},
      {0, 1030 * ms, 1530 * ms},
      {0, 1300 * ms, 1800 * ms},    // behind past the lag limit: still half a second
      {0, 9000 * ms, 9500 * ms},
  };
  // clang-format on
  for (const Case& c : cases) {
    Pacer p = synced(page_policy());
    const Pacer::Wait w = p.next(c.t_ns, c.wall_ns, Pacer::Pending::key_only);
    EXPECT_EQ(w.until_ns, c.until_ns) << "at " << c.t_ns / ms << " ms, wall " << c.wall_ns / ms << " ms";
    EXPECT_TRUE(w.ends_on_key);
    EXPECT_TRUE(w.drops_time);
    // However long it took, the show goes on from its own time.
    const int64_t after = c.until_ns + 3 * ms;
    p.waited(w, c.t_ns, after, false);
    EXPECT_EQ(p.wall_at(c.t_ns), after);
  }
}

TEST(Pacer, WithoutAStillWaitAKeyWaitIsPacedAsAQuietMoment) {
  Pacer window = synced(window_policy());
  EXPECT_LE(window.next(100 * ms, 1000 * ms, Pacer::Pending::key_only).until_ns, 1000 * ms)
      << "within the window's run-ahead";
  const Pacer::Wait w = window.next(400 * ms, 1000 * ms, Pacer::Pending::key_only);
  EXPECT_EQ(w.until_ns, 1400 * ms);
  EXPECT_FALSE(w.drops_time);
}

TEST(Pacer, ThePageNeverRunsAhead) {
  // The page shows each picture as it comes: even with nothing pending
  // (and no key awaited) it waits for the moment rather than running on.
  Pacer p = synced(page_policy());
  const Pacer::Wait w = p.next(30 * ms, 1000 * ms, Pacer::Pending::nothing);
  EXPECT_EQ(w.until_ns, 1030 * ms);
  EXPECT_FALSE(w.drops_time);
}

TEST(Pacer, ACommandsIdleStepsFollowTheWallClockUpTo50Ms) {
  struct Step {
    int64_t wall_ns;
    int64_t step_ns;
  };
  // clang-format off
  const Step steps[] = {
      {1000 * ms, 5 * ms},       // the first: a small step
      {1020 * ms, 20 * ms},
      {1020 * ms, 0},            // no time passed
      {1070 * ms, 50 * ms},      // exactly the cap
      {1120 * ms + 1, 50 * ms},  // just past it
      {4000 * ms, 50 * ms},      // a long stall
      {3990 * ms, 0},            // a clock that went back: no negative step
      {4000 * ms, 10 * ms},
  };
  // clang-format on
  Pacer p(window_policy());
  for (const Step& s : steps) EXPECT_EQ(p.idle_step(s.wall_ns), s.step_ns) << "at wall " << s.wall_ns / ms << " ms";
}

}  // namespace
}  // namespace whisker
