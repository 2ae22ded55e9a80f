#include "services/music_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "services/clock.h"
#include "services/errors.h"

namespace whisker {
namespace {

struct Entry {
  int frequency;
  int ticks;
  bool operator==(const Entry&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Entry& e) {
  return os << "{" << e.frequency << " Hz, " << e.ticks << " ticks}";
}

// A clock, a player ticked by it, and a record of what the speaker was told.
class PlayerRig : public ClockListener, public ToneListener {
 public:
  struct Event {
    int64_t t_ns;
    int frequency;
    int ticks;  // -1: the sound stopped
  };

  PlayerRig() {
    clock.set_listener(this);
    player.set_listener(this);
  }

  void on_music_tick(int64_t t_ns) override {
    player.tick(t_ns);
    max_queued = std::max(max_queued, player.queued());
  }
  void on_refresh(int64_t) override {}
  void tone_started(int64_t t_ns, int frequency, int ticks) override {
    events.push_back({t_ns, frequency, ticks});
  }
  void sound_stopped(int64_t t_ns) override { events.push_back({t_ns, 0, -1}); }

  // Lets the clock run until the queue has played out.
  void play_out() {
    for (int guard = 0; player.playing() && guard < 1'000'000; ++guard) clock.advance_to_next_tick();
  }

  std::vector<Entry> entries() const {
    std::vector<Entry> out;
    for (const auto& e : events)
      if (e.ticks >= 0) out.push_back({e.frequency, e.ticks});
    return out;
  }

  // Plays the text to the end and gives every entry it queued.
  std::vector<Entry> played(const std::string& text) {
    player.play_music(text);
    play_out();
    return entries();
  }

  VirtualClock clock;
  MusicPlayer player{clock};
  std::vector<Event> events;
  size_t max_queued = 0;
};

int64_t tick_time(int64_t k) { return VirtualClock::music_tick_time(k); }

TEST(MusicPlayer, StartsWithItsDefaultSettings) {
  PlayerRig rig;
  EXPECT_EQ(rig.player.tempo(), 120);
  EXPECT_EQ(rig.player.octave(), 4);
  EXPECT_EQ(rig.player.note_length(), 4);
  EXPECT_EQ(rig.player.articulation(), Articulation::normal);
  EXPECT_EQ(rig.player.play_mode(), PlayMode::foreground);
  EXPECT_EQ(rig.player.notes_waiting(), 0);
  EXPECT_EQ(rig.player.ticks_left(), 0);
  EXPECT_EQ(rig.player.queued(), 0u);
}

struct DurationCase {
  const char* text;
  std::vector<int> ticks;
};

class Durations : public ::testing::TestWithParam<DurationCase> {};

TEST_P(Durations, QueueTheseTicks) {
  PlayerRig rig;
  std::vector<int> ticks;
  for (const auto& e : rig.played(GetParam().text)) ticks.push_back(e.ticks);
  EXPECT_EQ(ticks, GetParam().ticks) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    MusicPlayer, Durations,
    ::testing::Values(
        // A quarter at tempo 120 is 200 units, 300 ticks.
        DurationCase{"T120 P4", {300}}, DurationCase{"ML C", {300}},
        // Normal 7/8 + 1/8, staccato 3/4 + 1/4.
        DurationCase{"MN C", {262, 37}}, DurationCase{"MS C", {225, 75}},
        // Dots: 200 + 100, 200 + 100 + 50 units.
        DurationCase{"P4.", {450}}, DurationCase{"P4..", {525}}, DurationCase{"ML C4.", {450}},
        DurationCase{"ML C4..", {525}}, DurationCase{"P 4 . .", {525}},
        // 96000 div (tempo x L), integer division.
        DurationCase{"T180 L8 G", {85, 12}}, DurationCase{"T180 P2", {399}}, DurationCase{"T180 P24", {33}},
        DurationCase{"T180 L2 E-", {348, 49}}, DurationCase{"T150 ML L3 C", {319}},
        DurationCase{"T255 P64", {7}}, DurationCase{"T32 P1", {4500}},
        // At the shortest a note's gap of 5 div 8 = 0 is dropped.
        DurationCase{"T255 C64", {6}},
        // Dots run out once the half step reaches 0: 3000+1500+...+1 = 5993.
        DurationCase{"T32 ML C1...............", {8989}},
        // A length 0 or none means note_length; L sets it.
        DurationCase{"L8 C0", {130, 18}}, DurationCase{"L16 ML C D", {75, 75}},
        // N0 is a pause of note_length; P0 queues nothing, dotted or not.
        DurationCase{"L2 N0", {600}}, DurationCase{"P0", {}}, DurationCase{"P0..", {}},
        DurationCase{"ML P0 C", {300}}));

struct PitchCase {
  const char* text;
  int frequency;
};

class Pitches : public ::testing::TestWithParam<PitchCase> {};

TEST_P(Pitches, SoundAt) {
  PlayerRig rig;
  const auto entries = rig.played(std::string("ML ") + GetParam().text);
  ASSERT_EQ(entries.size(), 1u) << GetParam().text;
  EXPECT_EQ(entries[0].frequency, GetParam().frequency) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    MusicPlayer, Pitches,
    ::testing::Values(PitchCase{"O2 C", 262}, PitchCase{"O2 A", 440}, PitchCase{"O2 B", 494},
                      PitchCase{"O2 G", 392}, PitchCase{"O2 E-", 311}, PitchCase{"O2 F", 349},
                      PitchCase{"O2 D", 294}, PitchCase{"A", 1760}, PitchCase{"O6 B", 7902},
                      PitchCase{"O6 C", 4186}, PitchCase{"O0 C", 65}, PitchCase{"O0 A", 110},
                      // Half up: the last bit shifted out is added.
                      PitchCase{"O5 A#", 3730}, PitchCase{"O5 G#", 3323}, PitchCase{"O3 D#", 622},
                      PitchCase{"O1 C#", 139}, PitchCase{"O3 E", 659},
                      // Either case, sharps both ways, flats a step down.
                      PitchCase{"o2 a", 440}, PitchCase{"O3 A-", 831}, PitchCase{"O3 G#", 831},
                      PitchCase{"O3 G+", 831}, PitchCase{"O3 D#", 622}, PitchCase{"O3 E-", 622},
                      PitchCase{"O3 b-", 932},
                      // Octave steps, which stop at the ends.
                      PitchCase{"O3 > C", 1047}, PitchCase{"O3 < C", 262}, PitchCase{"O0 < C", 65},
                      PitchCase{"O6 > B", 7902}, PitchCase{"O0 <<< >C", 131},
                      // One step from the ends still goes.
                      PitchCase{"O1 < C", 65}, PitchCase{"O5 > C", 4186}, PitchCase{"O1 << C", 65},
                      // Note numbers: 1 is C of octave 0.
                      PitchCase{"N1", 65}, PitchCase{"N34", 440}, PitchCase{"N49", 1047},
                      PitchCase{"N84", 7902}, PitchCase{"O0 N70", 3520}));

TEST(MusicPlayer, OctaveStepsStopAtTheEnds) {
  PlayerRig rig;
  rig.player.play_music("O0 <");
  EXPECT_EQ(rig.player.octave(), 0);
  rig.player.play_music("O6 >");
  EXPECT_EQ(rig.player.octave(), 6);
  rig.player.play_music("<<");
  EXPECT_EQ(rig.player.octave(), 4);
  EXPECT_TRUE(rig.events.empty());
}

TEST(MusicPlayer, SettingsPersistFromOneCallToTheNext) {
  PlayerRig rig;
  rig.player.play_music("T200 O2 L16 MS MB");
  EXPECT_EQ(rig.player.tempo(), 200);
  EXPECT_EQ(rig.player.octave(), 2);
  EXPECT_EQ(rig.player.note_length(), 16);
  EXPECT_EQ(rig.player.articulation(), Articulation::staccato);
  EXPECT_EQ(rig.player.play_mode(), PlayMode::background);
  rig.player.play_music("A");
  rig.play_out();
  // 96000 div 3200 = 30 units, staccato 22 + 7: 33 and 10 ticks.
  EXPECT_EQ(rig.entries(), (std::vector<Entry>{{440, 33}, {0, 10}}));
  rig.player.play_music("ml mf");
  EXPECT_EQ(rig.player.articulation(), Articulation::legato);
  EXPECT_EQ(rig.player.play_mode(), PlayMode::foreground);
}

struct RefusalCase {
  const char* text;
  int entries_before;  // entries queued (and played) before the refusal
};

class Refusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, RaiseError5) {
  PlayerRig rig;
  try {
    rig.player.play_music(GetParam().text);
    ADD_FAILURE() << GetParam().text << " was accepted";
  } catch (const RunTimeError& e) {
    EXPECT_EQ(e.code(), 5) << GetParam().text;
  }
  rig.play_out();
  EXPECT_EQ(static_cast<int>(rig.entries().size()), GetParam().entries_before) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    MusicPlayer, Refusals,
    ::testing::Values(
        // Out of range.
        RefusalCase{"L0", 0}, RefusalCase{"L65", 0}, RefusalCase{"T31", 0}, RefusalCase{"T 0", 0},
        RefusalCase{"O7", 0}, RefusalCase{"N85", 0}, RefusalCase{"P65", 0}, RefusalCase{"C65", 0},
        RefusalCase{"ML C D255", 1},
        // Above 255 or longer than three digits.
        RefusalCase{"T256", 0}, RefusalCase{"T1000", 0}, RefusalCase{"O0004", 0}, RefusalCase{"L 0 0 0 4", 0},
        // A command that needs a number and has none.
        RefusalCase{"O", 0}, RefusalCase{"L", 0}, RefusalCase{"T", 0}, RefusalCase{"P", 0}, RefusalCase{"N", 0},
        RefusalCase{"P.", 0}, RefusalCase{"O-1", 0}, RefusalCase{"ML C T", 1},
        // Notes that would leave their letter's step.
        RefusalCase{"C-", 0}, RefusalCase{"B#", 0}, RefusalCase{"B+", 0}, RefusalCase{"E#", 0},
        RefusalCase{"F-", 0}, RefusalCase{"ML C##", 1},
        // M with anything but F, B, N, L, S.
        RefusalCase{"M", 0}, RefusalCase{"MX", 0}, RefusalCase{"M1", 0}, RefusalCase{"MNMBMQ", 0},
        // Other letters and characters; N takes no dots.
        RefusalCase{"H", 0}, RefusalCase{"X", 0}, RefusalCase{"8", 0}, RefusalCase{".", 0},
        RefusalCase{";", 0}, RefusalCase{"ML C,D", 1}, RefusalCase{"ML N5.", 1},
        // Entries before the refusal still play; the rest is not read.
        RefusalCase{"MN C D O7 E", 4}));

TEST(MusicPlayer, RefusalStopsReadingAtTheOffendingCommand) {
  PlayerRig rig;
  EXPECT_THROW(rig.player.play_music("T150 O7 T200 L8"), RunTimeError);
  EXPECT_EQ(rig.player.tempo(), 150);
  EXPECT_EQ(rig.player.octave(), 4);
  EXPECT_EQ(rig.player.note_length(), 4);
}

TEST(MusicPlayer, BlanksAndTabsAreSkippedEverywhere) {
  PlayerRig rig;
  const auto spaced = rig.played(" t\t1 8 0  o 2  l 8 g # . \t p 2 ");
  PlayerRig plain;
  EXPECT_EQ(spaced, plain.played("T180O2L8G#.P2"));
  EXPECT_EQ(spaced.size(), 3u);
}

// The show's fanfare: the flat that ends the first half stands right before
// the P24 that begins the second.
const char* const fanfare = "T180 o2 P2 P8 L8 GGG L2 E-P24 P8 L8 FFF L2 D";

TEST(MusicPlayer, FanfareGivesTwentyEntriesAndReturnsInTheLastTickOfEntry18) {
  PlayerRig rig;
  rig.player.play_music(fanfare);
  const int64_t returned_at = rig.clock.now();
  EXPECT_EQ(rig.player.notes_waiting(), 1);
  EXPECT_EQ(rig.player.ticks_left(), 1);
  rig.play_out();

  const std::vector<Entry> expected = {
      {0, 399}, {0, 99},   {392, 85}, {0, 12},  {392, 85}, {0, 12}, {392, 85}, {0, 12}, {311, 348}, {0, 49},
      {0, 33},  {0, 99},   {349, 85}, {0, 12},  {349, 85}, {0, 12}, {349, 85}, {0, 12}, {294, 348}, {0, 49}};
  ASSERT_EQ(rig.entries(), expected);

  // Entry k starts at the sum of the ticks before it.
  int64_t start_tick = 0;
  for (size_t k = 0; k < expected.size(); ++k) {
    EXPECT_EQ(rig.events[k].t_ns, start_tick == 0 ? 0 : tick_time(start_tick)) << "entry " << k + 1;
    start_tick += expected[k].ticks;
  }
  EXPECT_EQ(start_tick, 2006);
  EXPECT_EQ(rig.events.back().ticks, -1);
  EXPECT_EQ(rig.events.back().t_ns, tick_time(2006));

  // Entry 19 begins at tick 1609; the call came back one tick before.
  EXPECT_EQ(rig.events[18].t_ns, tick_time(1609));
  EXPECT_EQ(returned_at, tick_time(1608));
  EXPECT_NEAR(returned_at / 1e9, 2.76, 0.005);
}

TEST(MusicPlayer, ForegroundReturnsAtOnceWhenTheLastNoteHasBegun) {
  PlayerRig rig;
  rig.player.play_music("C");
  // The note (262 ticks) began at once; the call waits out all but its last
  // tick, and the gap sounds on after it.
  EXPECT_EQ(rig.clock.now(), tick_time(261));
  EXPECT_EQ(rig.player.notes_waiting(), 1);
  EXPECT_EQ(rig.player.ticks_left(), 1);
  EXPECT_EQ(rig.player.queued(), 1u);
}

struct ReturnCase {
  const char* text;
  int64_t tick;  // play_music comes back in this tick
};

class ForegroundReturn : public ::testing::TestWithParam<ReturnCase> {};

TEST_P(ForegroundReturn, ComesInTheLastTickBeforeTheFinalNote) {
  PlayerRig rig;
  rig.player.play_music(GetParam().text);
  EXPECT_EQ(rig.clock.now(), tick_time(GetParam().tick)) << GetParam().text;
  EXPECT_LT(rig.player.notes_waiting() | rig.player.ticks_left(), 2) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(MusicPlayer, ForegroundReturn,
                         ::testing::Values(
                             // C then D, 262 + 37 ticks each: D begins at 299.
                             ReturnCase{"C D", 298},
                             // Without a gap the sounding C still counts, so
                             // the call waits into D, to the music's last tick.
                             ReturnCase{"ML C D", 599},
                             // A lone legato note is the whole music.
                             ReturnCase{"ML C", 299},
                             // A pause counts as the final note too.
                             ReturnCase{"C P4", 298}, ReturnCase{"P4", 299}));

TEST(MusicPlayer, NothingQueuedReturnsAtOnce) {
  PlayerRig rig;
  rig.player.play_music("T200 P0 O3");
  EXPECT_EQ(rig.clock.now(), 0);
  EXPECT_FALSE(rig.player.playing());
}

TEST(MusicPlayer, BackgroundReturnsAtOnce) {
  PlayerRig rig;
  rig.player.play_music("MB T180 O2 L8 GGG");
  EXPECT_EQ(rig.clock.now(), 0);
  EXPECT_EQ(rig.player.queued(), 5u);
  EXPECT_EQ(rig.player.notes_waiting(), 3);
  EXPECT_EQ(rig.player.ticks_left(), 85);
  ASSERT_EQ(rig.events.size(), 1u);
  EXPECT_EQ(rig.events[0].frequency, 392);
  // More text joins the running queue.
  rig.player.play_music("A");
  EXPECT_EQ(rig.player.queued(), 7u);
  rig.play_out();
  EXPECT_EQ(rig.entries().size(), 8u);
  EXPECT_EQ(rig.events.back().t_ns, tick_time(4 * 97));
}

std::string forty_notes() {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "C";
  return text;
}

TEST(MusicPlayer, FullQueuePlaysWhileReadingInBackgroundMode) {
  PlayerRig rig;
  rig.player.play_music("MB" + forty_notes());
  // 80 entries, 38 at a time: the last could only be queued once entry 42
  // (the gap of note 21) was taken, after 20 notes of 262 + 37 ticks and
  // the sound of one more.
  EXPECT_EQ(rig.clock.now(), tick_time(20 * 299 + 262));
  EXPECT_EQ(rig.player.queued(), 38u);
  EXPECT_EQ(rig.player.notes_waiting(), 19);
  EXPECT_LE(rig.max_queued, 38u);
  rig.play_out();
  EXPECT_EQ(rig.entries().size(), 80u);
  EXPECT_EQ(rig.events.back().t_ns, tick_time(40 * 299));
}

TEST(MusicPlayer, FullQueuePlaysWhileReadingInForegroundMode) {
  PlayerRig rig;
  rig.player.play_music(forty_notes());
  EXPECT_LE(rig.max_queued, 38u);
  // The final note (entry 79) begins at 39 notes of 299 ticks.
  EXPECT_EQ(rig.clock.now(), tick_time(39 * 299 - 1));
  EXPECT_EQ(rig.player.notes_waiting(), 1);
  EXPECT_EQ(rig.player.ticks_left(), 1);
  rig.play_out();
  const auto entries = rig.entries();
  ASSERT_EQ(entries.size(), 80u);
  EXPECT_TRUE(std::all_of(entries.begin(), entries.end(), [](const Entry& e) {
    return e == Entry{1047, 262} || e == Entry{0, 37};
  }));
}

TEST(MusicPlayer, WaitingWithoutTicksIsAProgrammingError) {
  VirtualClock clock;
  MusicPlayer player(clock);
  EXPECT_THROW(player.play_music("C"), std::logic_error);
}

}  // namespace
}  // namespace whisker
