// The fanfare as a listener hears it: the notes the scene makes the speaker
// sound, as frequencies and times written out here (G, E flat, F and D
// around middle C at the show's tempo), not as the player or the scene
// would compute them.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host/recorder/recorder.h"
#include "scenes/show.h"

namespace whisker {
namespace {

class ListeningHost : public Recorder {
 public:
  explicit ListeningHost(Options o) : Recorder(std::move(o)) {}
  void speaker(int64_t t_ns, int frequency) override {
    Recorder::speaker(t_ns, frequency);
    heard.push_back({t_ns, frequency});
  }
  struct Sound {
    int64_t t_ns;
    int frequency;  // 0: silence
  };
  std::vector<Sound> heard;
};

struct Note {
  double frequency;  // Hz, equal temperament, A above middle C at 440
  double start;      // seconds after the fanfare's music begins
  double length;     // seconds it sounds
};

TEST(Fanfare, SoundsGGGEFlatThenFFFD) {
  Recorder::Options o;
  ListeningHost host(o);
  Services s(host);
  s.set_mode(12);
  const int64_t begin = s.clock().now();
  play_fanfare(s);
  // The last note still sounds when the scene returns: let it end.
  for (int i = 0; i < 4000 && s.clock().now() - begin < 6'000'000'000; ++i) s.clock().advance_to_next_tick();

  // Tempo 180, a quarter note 1/3 s: a rest of a half and an eighth, three
  // eighths (each 7/8 sounding), a half; a 1/24 and an eighth rest; the same
  // a step lower.
  const double q = 60.0 / 180.0;
  const double eighth = q / 2, half = 2 * q;
  const double first = half + eighth;
  const double second = first + 3 * eighth + half + q / 6 + eighth;
  const std::vector<Note> score = {
      {392.00, first, eighth * 7 / 8},
      {392.00, first + eighth, eighth * 7 / 8},
      {392.00, first + 2 * eighth, eighth * 7 / 8},
      {311.13, first + 3 * eighth, half * 7 / 8},
      {349.23, second, eighth * 7 / 8},
      {349.23, second + eighth, eighth * 7 / 8},
      {349.23, second + 2 * eighth, eighth * 7 / 8},
      {293.66, second + 3 * eighth, half * 7 / 8},
  };
  std::vector<Note> played;
  for (size_t i = 0; i < host.heard.size(); ++i) {
    if (host.heard[i].frequency == 0) continue;
    const int64_t end = i + 1 < host.heard.size() ? host.heard[i + 1].t_ns : s.clock().now();
    played.push_back({static_cast<double>(host.heard[i].frequency), (host.heard[i].t_ns - begin) / 1e9,
                      (end - host.heard[i].t_ns) / 1e9});
  }
  ASSERT_EQ(played.size(), score.size());
  // The speaker sounds whole hertz; the player counts whole ticks of
  // about 1.7 ms, which makes each length up to 3 % long.
  for (size_t i = 0; i < score.size(); ++i) {
    SCOPED_TRACE("note " + std::to_string(i + 1));
    EXPECT_NEAR(played[i].frequency, score[i].frequency, 0.6);
    // From the first note: the screen's clear comes before the music.
    const double since = score[i].start - score.front().start;
    EXPECT_NEAR(played[i].start - played.front().start, since, 0.005 + 0.03 * since);
    EXPECT_NEAR(played[i].length, score[i].length, 0.005 + 0.03 * score[i].length);
  }
  ASSERT_FALSE(host.heard.empty());
  EXPECT_EQ(host.heard.back().frequency, 0) << "the speaker falls silent at the end";
}

}  // namespace
}  // namespace whisker
