// The window's sound device over a silence: closed after a second without
// sound, opened again for the next note, which must come whole and at the
// same place against the picture as the first note of the show. Played
// through SDL's disk driver (raw samples to a file, in real time), one file
// for each time the device is opened.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "host/common/synth.h"
#include "host/window/sdl_audio.h"
#include "tests/test_support.h"

namespace whisker {
namespace {

using support::TempDir;

constexpr int64_t ms = 1'000'000;

std::vector<int16_t> read_samples(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> out(bytes.size() / 2);
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
  return out;
}

size_t leading_zeros(const std::vector<int16_t>& s, size_t from = 0) {
  size_t i = from;
  while (i < s.size() && s[i] == 0) ++i;
  return i - from;
}

struct Change {
  int64_t at_ns;
  int frequency;
};

struct Played {
  std::vector<int16_t> first, second;  // what each opening of the device played
  std::vector<int16_t> expected;       // the whole timeline, rendered alone
  bool slept = false;
  int sleeps = 0, underruns = 0;
  int64_t latency_open_ns = 0, latency_wake_ns = 0;  // the cushion as each opening began
  // Wall time from waking the device to handing it the note's first
  // samples: the device plays silence meanwhile, a buffer each 10 ms.
  int64_t wake_to_queue_ns = -1;
};

// Refreshes every 10 ms of virtual time, paced by the wall clock as the
// window is, with the speaker changes in between.
Played play(const std::vector<Change>& changes, int64_t end_ns, const TempDir& dir) {
  Played p;
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", (dir / "first.raw").c_str(), 1);
  Synth reference;
  std::vector<int16_t> ref;
  {
    SdlAudio audio;
    audio.open();
    if (!audio.present()) return p;
    p.latency_open_ns = audio.latency_ns();
    const auto start = std::chrono::steady_clock::now();
    size_t next = 0;
    std::chrono::steady_clock::time_point woken;
    int64_t woken_for_ns = -1;  // the virtual time of the note that woke it
    for (int64_t t = 0; t <= end_ns; t += 10 * ms) {
      for (; next < changes.size() && changes[next].at_ns <= t; ++next) {
        if (audio.asleep() && changes[next].frequency > 0) {
          p.slept = true;
          p.latency_wake_ns = audio.latency_ns();
          setenv("SDL_DISKAUDIOFILE", (dir / "second.raw").c_str(), 1);
          woken = std::chrono::steady_clock::now();
          woken_for_ns = changes[next].at_ns;
        }
        audio.speaker(changes[next].at_ns, changes[next].frequency);
        reference.set_frequency(changes[next].at_ns, changes[next].frequency);
      }
      // The first refresh past the note's start is the one that queues it.
      if (woken_for_ns >= 0 && p.wake_to_queue_ns < 0 && t > woken_for_ns)
        p.wake_to_queue_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - woken).count();
      audio.feed(t, 0);
      reference.render_until(t, ref);
      std::this_thread::sleep_until(start + std::chrono::nanoseconds(t));
    }
    // The device plays what is queued before it is closed.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    p.sleeps = audio.sleeps();
    p.underruns = audio.underruns();
  }
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  p.first = read_samples(dir / "first.raw");
  p.second = read_samples(dir / "second.raw");
  p.expected = ref;
  return p;
}

TEST(SdlAudio, TheFirstNoteAfterASilenceWakesTheDeviceWholeAndOnTime) {
  // The second note lands between two refreshes, or right on one (the
  // refresh at its start then has only silence to queue).
  struct Case {
    const char* what;
    int64_t second_at_ns;
  };
  for (const Case& c : {Case{"between refreshes", 1605 * ms}, Case{"on a refresh", 1600 * ms}}) {
    SCOPED_TRACE(c.what);
    TempDir dir("whisker-sdl-audio");
    const std::vector<Change> changes = {
        {0, 440}, {200 * ms, 0}, {c.second_at_ns, 523}, {c.second_at_ns + 200 * ms, 0}};
    const Played p = play(changes, c.second_at_ns + 500 * ms, dir);
    if (p.first.empty() && !p.slept) GTEST_SKIP() << "SDL has no disk audio driver here";
    ASSERT_TRUE(p.slept) << "the device did not sleep over 1.4 s of silence";
    EXPECT_GE(p.sleeps, 1);
    // A machine that held this thread back longer than the cushion leaves
    // holes in what was played: then there is nothing to judge here.
    if (p.underruns > 0) GTEST_SKIP() << p.underruns << " underruns: the feeding was held back longer than the cushion";

    // The expected samples of each note, from its first sound to its last.
    const size_t second_from = static_cast<size_t>(c.second_at_ns / (ms * 1000 / Synth::sample_rate));
    auto note = [&](size_t from, size_t to) {
      from += leading_zeros(p.expected, from);
      while (to > from && p.expected[to - 1] == 0) --to;
      return std::vector<int16_t>(p.expected.begin() + static_cast<long>(from), p.expected.begin() + static_cast<long>(to));
    };
    const std::vector<int16_t> note1 = note(0, second_from), note2 = note(second_from, p.expected.size());
    ASSERT_FALSE(note2.empty());

    // Each opening plays its note whole, after the same silence: the
    // device's priming, as long as the picture is held back.
    const size_t lead1 = leading_zeros(p.first), lead2 = leading_zeros(p.second);
    ASSERT_GE(p.first.size(), lead1 + note1.size());
    ASSERT_GE(p.second.size(), lead2 + note2.size()) << "the note after the silence was cut or lost";
    EXPECT_TRUE(std::equal(note1.begin(), note1.end(), p.first.begin() + static_cast<long>(lead1)));
    EXPECT_TRUE(std::equal(note2.begin(), note2.end(), p.second.begin() + static_cast<long>(lead2)))
        << "the note after the silence is not the note as the synthesiser made it";
    // Before each note: the cushion (the picture is held back as long) and
    // the silence before the note inside the block it starts in, which is
    // part of the timeline. A device opened as the note begins may play
    // one buffer (10 ms, a refresh) of silence before the note's first
    // block is queued at the next refresh; that moves nothing, as the
    // cushion is counted from the queue. A loaded machine that keeps this
    // thread from that refresh for longer adds a buffer for each further
    // 10 ms it lost, measured here; anything beyond is a late note.
    const auto samples = [](int64_t ns) { return static_cast<size_t>(ns * Synth::sample_rate / (1000 * ms)); };
    const size_t block_from = samples(c.second_at_ns / (10 * ms) * 10 * ms), buffer = Synth::sample_rate / 100;
    const size_t due1 = samples(p.latency_open_ns) + leading_zeros(p.expected, 0);
    const size_t due2 = samples(p.latency_wake_ns) + leading_zeros(p.expected, block_from);
    ASSERT_GE(lead1, due1);
    ASSERT_GE(lead2, due2) << "the note after the silence is early";
    EXPECT_TRUE((lead1 - due1) % buffer == 0 && lead1 - due1 <= buffer) << lead1 - due1 << " samples late";
    ASSERT_GE(p.wake_to_queue_ns, 0);
    // The device writes a buffer, then waits 10 ms (a little more, with its
    // own work), so it can have played at most one buffer for each 10 ms
    // begun while it waited; half a millisecond is left for the wait's own
    // overshoot, so that an unloaded run is held to the one buffer.
    const int64_t waited_ns = std::max<int64_t>(0, p.wake_to_queue_ns - ms / 2);
    const size_t buffers_waited = std::max<size_t>(1, static_cast<size_t>((waited_ns + 10 * ms - 1) / (10 * ms)));
    EXPECT_TRUE((lead2 - due2) % buffer == 0 && lead2 - due2 <= buffers_waited * buffer)
        << "the note after the silence is " << lead2 - due2 << " samples late; the device waited "
        << p.wake_to_queue_ns / 1000 << " us for it";
  }
}

}  // namespace
}  // namespace whisker
