#include "host/common/synth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "services/clock.h"
#include "services/music_player.h"

namespace whisker {
namespace {

constexpr double pi = 3.14159265358979323846;

int64_t tick_time(int64_t k) { return VirtualClock::music_tick_time(k); }

double to_samples(int64_t t_ns) { return static_cast<double>(t_ns) * 48000 / 1e9; }

struct Change {
  int64_t t_ns;
  int frequency;
};

// Plays a music text on a fresh clock and keeps the speaker's timeline.
class TimelineRig : public ClockListener, public ToneListener {
 public:
  explicit TimelineRig(const char* text) {
    clock.set_listener(this);
    player.set_listener(this);
    player.play_music(text);
    while (player.playing()) clock.advance_to_next_tick();
  }
  void on_music_tick(int64_t t_ns) override { player.tick(t_ns); }
  void on_refresh(int64_t) override {}
  void tone_started(int64_t t_ns, int frequency, int) override { timeline.push_back({t_ns, frequency}); }
  void sound_stopped(int64_t t_ns) override { timeline.push_back({t_ns, 0}); }

  VirtualClock clock;
  MusicPlayer player{clock};
  std::vector<Change> timeline;
};

std::vector<int16_t> render(const std::vector<Change>& timeline, int64_t until_ns) {
  Synth synth;
  for (const auto& c : timeline) synth.set_frequency(c.t_ns, c.frequency);
  std::vector<int16_t> out;
  synth.render_until(until_ns, out);
  return out;
}

int peak_of(const std::vector<int16_t>& s, size_t from = 0, size_t to = SIZE_MAX) {
  int peak = 0;
  for (size_t i = from; i < std::min(to, s.size()); ++i) peak = std::max(peak, std::abs(static_cast<int>(s[i])));
  return peak;
}

struct Sound {
  size_t onset;  // first sample above the threshold after a quiet stretch
  size_t end;    // first sample of the quiet stretch after it
};

// Finds the sounding stretches in the samples alone: a sound begins where
// the level rises above threshold after at least quiet_samples below it.
std::vector<Sound> find_sounds(const std::vector<int16_t>& s, int threshold, size_t quiet_samples) {
  std::vector<Sound> sounds;
  size_t quiet = quiet_samples;
  size_t last_loud = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (std::abs(static_cast<int>(s[i])) > threshold) {
      if (quiet >= quiet_samples) {
        if (!sounds.empty()) sounds.back().end = last_loud + 1;
        sounds.push_back({i, s.size()});
      }
      quiet = 0;
      last_loud = i;
    } else {
      ++quiet;
    }
  }
  if (!sounds.empty()) sounds.back().end = last_loud + 1;
  return sounds;
}

// Pitch from the rising zero crossings between from and to, placed between
// samples by linear interpolation.
double measure_pitch(const std::vector<int16_t>& s, size_t from, size_t to) {
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = from + 1; i < to; ++i) {
    if (s[i - 1] < 0 && s[i] >= 0) {
      const double at = static_cast<double>(i - 1) + static_cast<double>(-s[i - 1]) / (s[i] - s[i - 1]);
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  }
  if (crossings < 2) return 0;
  return (crossings - 1) * 48000.0 / (last - first);
}

// Magnitude of one frequency in a Hann-windowed stretch.
double goertzel(const std::vector<int16_t>& s, size_t from, size_t n, double hz) {
  const double w = 2 * pi * hz / 48000;
  const double c = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (size_t i = 0; i < n; ++i) {
    const double window = 0.5 - 0.5 * std::cos(2 * pi * static_cast<double>(i) / static_cast<double>(n));
    const double v = s[from + i] * window + c * s1 - s2;
    s2 = s1;
    s1 = v;
  }
  return std::sqrt(std::max(s1 * s1 + s2 * s2 - c * s1 * s2, 0.0));
}

const char* const fanfare = "T180 o2 P2 P8 L8 GGG L2 E-P24 P8 L8 FFF L2 D";

// The fanfare's entries in ticks, and the tones among them.
const std::vector<std::pair<int, int>> fanfare_entries = {
    {0, 399}, {0, 99},  {392, 85}, {0, 12},  {392, 85}, {0, 12}, {392, 85}, {0, 12}, {311, 348}, {0, 49},
    {0, 33},  {0, 99},  {349, 85}, {0, 12},  {349, 85}, {0, 12}, {349, 85}, {0, 12}, {294, 348}, {0, 49}};

struct ExpectedTone {
  int frequency;
  int64_t start_tick;
  int64_t end_tick;
};

std::vector<ExpectedTone> fanfare_tones() {
  std::vector<ExpectedTone> tones;
  int64_t tick = 0;
  for (const auto& [frequency, ticks] : fanfare_entries) {
    if (frequency > 0) tones.push_back({frequency, tick, tick + ticks});
    tick += ticks;
  }
  return tones;
}

class FanfareSound : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    TimelineRig rig(fanfare);
    timeline_ = new std::vector<Change>(rig.timeline);
    samples_ = new std::vector<int16_t>(render(rig.timeline, tick_time(2006) + 200'000'000));
  }
  static void TearDownTestSuite() {
    delete timeline_;
    delete samples_;
  }
  static const std::vector<int16_t>& samples() { return *samples_; }
  static const std::vector<Change>& timeline() { return *timeline_; }

  static std::vector<Change>* timeline_;
  static std::vector<int16_t>* samples_;
};

std::vector<Change>* FanfareSound::timeline_ = nullptr;
std::vector<int16_t>* FanfareSound::samples_ = nullptr;

TEST_F(FanfareSound, PeakIsNearAQuarterOfFullScale) {
  const int peak = peak_of(samples());
  EXPECT_GT(peak, 0.20 * 32768);
  EXPECT_LT(peak, 0.30 * 32768);
}

TEST_F(FanfareSound, TonesBeginWhereTheTicksSayAndSoundAtTheirPitch) {
  const auto& s = samples();
  const int threshold = peak_of(s) / 10;
  const auto sounds = find_sounds(s, threshold, 96);  // 2 ms of quiet parts two sounds
  const auto expected = fanfare_tones();
  ASSERT_EQ(sounds.size(), expected.size());
  for (size_t k = 0; k < expected.size(); ++k) {
    const double onset_expected = to_samples(tick_time(expected[k].start_tick));
    EXPECT_NEAR(static_cast<double>(sounds[k].onset), onset_expected, 48) << "tone " << k;  // within 1 ms
    const double end_expected = to_samples(tick_time(expected[k].end_tick));
    EXPECT_NEAR(static_cast<double>(sounds[k].end), end_expected, 96) << "tone " << k;
    // Leave the edges of the tone to the filters' settling.
    const double pitch = measure_pitch(s, sounds[k].onset + 480, sounds[k].end - 480);
    EXPECT_NEAR(pitch, expected[k].frequency, 1.0) << "tone " << k;
    EXPECT_NEAR(pitch, Synth::exact_pitch(expected[k].frequency), 0.05) << "tone " << k;
  }
}

TEST_F(FanfareSound, PausesAreSilent) {
  const auto& s = samples();
  const auto sample_at = [](int64_t tick) { return static_cast<size_t>(to_samples(tick_time(tick))); };
  // Nothing has sounded before the first G.
  EXPECT_EQ(peak_of(s, 0, sample_at(498)), 0);
  const int quiet = peak_of(s) / 100;
  // The E flat's gap and the two pauses after it, once the filters have
  // rung out (12 ms); the gaps between the G's; the end.
  const size_t settle = 576;
  EXPECT_LE(peak_of(s, sample_at(1137) + settle, sample_at(1318)), quiet);
  for (int64_t gap : {583, 680, 777, 1403, 1500, 1597})
    EXPECT_LE(peak_of(s, sample_at(gap) + settle, sample_at(gap + 12)), quiet) << "gap at tick " << gap;
  EXPECT_LE(peak_of(s, sample_at(2006 - 49) + settle, s.size()), quiet);
  EXPECT_EQ(s.back(), 0);
}

TEST_F(FanfareSound, SameTimelineGivesTheSameSamplesHoweverItIsRendered) {
  EXPECT_EQ(render(timeline(), tick_time(2006) + 200'000'000), samples());
  // As a host would: changes arrive as the clock reaches them and the
  // samples are fetched in pieces of any size in between.
  Synth synth;
  std::vector<int16_t> pieces;
  int64_t t = 0;
  size_t next = 0;
  const int64_t end = tick_time(2006) + 200'000'000;
  for (int64_t step = 1'000'000; t < end; step = step * 7 % 23'000'000 + 1) {
    t = std::min(t + step, end);
    while (next < timeline().size() && timeline()[next].t_ns <= t) {
      synth.set_frequency(timeline()[next].t_ns, timeline()[next].frequency);
      ++next;
    }
    synth.render_until(t, pieces);
  }
  EXPECT_EQ(pieces, samples());
}

TEST(Synth, RendersEverySampleBeforeTheTimeGiven) {
  Synth synth;
  std::vector<int16_t> out;
  synth.render_until(1'000'000'000, out);
  EXPECT_EQ(out.size(), 48000u);
  synth.render_until(1'000'000'001, out);
  EXPECT_EQ(out.size(), 48001u);
  synth.render_until(500'000'000, out);
  EXPECT_EQ(out.size(), 48001u);
  EXPECT_EQ(synth.samples_rendered(), 48001);
  EXPECT_EQ(peak_of(out), 0);
}

struct PitchCase {
  int frequency;
  double exact;
};

class ExactPitch : public ::testing::TestWithParam<PitchCase> {};

// The timer divides 1193182 Hz by a whole number, 1193180 div f.
TEST_P(ExactPitch, IsTheTimersNearestDivision) {
  EXPECT_NEAR(Synth::exact_pitch(GetParam().frequency), GetParam().exact, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Synth, ExactPitch,
                         ::testing::Values(PitchCase{392, 1193182.0 / 3043}, PitchCase{311, 1193182.0 / 3836},
                                           PitchCase{349, 1193182.0 / 3418}, PitchCase{294, 1193182.0 / 4058},
                                           PitchCase{440, 1193182.0 / 2711}, PitchCase{7902, 1193182.0 / 150},
                                           PitchCase{0, 0.0}));

TEST(Synth, HighToneHasNoAliasesInTheAudibleBand) {
  // 3730 Hz has harmonics far past 24 kHz; a naive square folds them back
  // down as a whistle 20 dB under the tone.
  Synth synth;
  synth.set_frequency(0, 3730);
  std::vector<int16_t> out;
  synth.render_until(1'000'000'000, out);
  const double f = Synth::exact_pitch(3730);
  const size_t from = 24000, n = 16384;
  const double tone = goertzel(out, from, n, f);
  double worst = 0;
  for (double hz = 50; hz < 20000; hz += 5) {
    const double to_harmonic = std::fabs(std::fmod(hz / f + 0.5, 1.0) - 0.5) * f;
    if (to_harmonic < 60) continue;
    worst = std::max(worst, goertzel(out, from, n, hz));
  }
  EXPECT_LT(20 * std::log10(worst / tone), -60.0);
}

TEST(Synth, SameToneAgainRunsOnWithoutABreak) {
  std::vector<int16_t> once, twice;
  Synth a;
  a.set_frequency(0, 440);
  a.render_until(100'000'000, once);
  Synth b;
  b.set_frequency(0, 440);
  b.set_frequency(33'333'333, 440);
  b.render_until(100'000'000, twice);
  EXPECT_EQ(once, twice);
}

}  // namespace
}  // namespace whisker
