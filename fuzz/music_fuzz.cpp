// The music-string reader and player on the virtual clock. For any text:
// a refusal is error 5 and nothing else, the queue never holds more than its
// 38 entries, every entry lasts 1..65535 ticks at a pitch of the table (or
// is silent), the settings stay in their ranges, and play_music returns
// after no more ticks than the entries it started last, in foreground mode
// with at most the final note left.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string_view>

#include "services/clock.h"
#include "services/errors.h"
#include "services/music_player.h"

namespace {

using namespace whisker;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
  }
}

// Long notes are real (a whole note at tempo 32 with dots runs 65535 ticks),
// but letting every input play them out would make each run take seconds.
// Past this many ticks the run is cut off; what was seen so far still counts.
constexpr int64_t tick_budget = 300'000;
struct OutOfBudget {};

const std::set<int>& pitches() {
  static const std::set<int> all = [] {
    std::set<int> s;
    for (int o = 0; o <= 6; ++o)
      for (int n = 0; n < 12; ++n) s.insert(MusicPlayer::note_frequency(o, n));
    return s;
  }();
  return all;
}

class Harness : public ClockListener, public ToneListener {
 public:
  Harness() {
    clock.set_listener(this);
    player.set_listener(this);
  }

  void on_music_tick(int64_t t_ns) override {
    if (++ticks > tick_budget) throw OutOfBudget{};
    player.tick(t_ns);
    check(player.queued() <= MusicPlayer::queue_capacity, "queue holds at most 38 entries");
    check(player.ticks_left() >= 0 && player.notes_waiting() >= 0, "counters never go negative");
  }
  void on_refresh(int64_t) override {}

  void tone_started(int64_t t_ns, int frequency, int entry_ticks) override {
    check(t_ns == clock.now(), "an entry starts at the present moment");
    check(entry_ticks >= 1 && entry_ticks <= 65535, "an entry lasts 1..65535 ticks");
    check(frequency == 0 || pitches().count(frequency) == 1, "a tone is a pitch of the table, or silence");
    ++entries_started;
    ticks_started += entry_ticks;
    check(player.queued() <= MusicPlayer::queue_capacity, "queue holds at most 38 entries");
  }
  void sound_stopped(int64_t) override {
    check(player.queued() == 0, "the sound stops only with the queue empty");
    ++stops;
  }

  VirtualClock clock;
  MusicPlayer player{clock};
  int64_t ticks = 0;
  int64_t entries_started = 0;
  int64_t ticks_started = 0;
  int stops = 0;
};

void check_settings(const MusicPlayer& p) {
  check(p.tempo() >= 32 && p.tempo() <= 255, "tempo 32..255");
  check(p.octave() >= 0 && p.octave() <= 6, "octave 0..6");
  check(p.note_length() >= 1 && p.note_length() <= 64, "note length 1..64");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Up to two texts, cut at the first NUL byte, played one after the other
  // so that settings carried from one call into the next are covered too.
  std::string_view all(reinterpret_cast<const char*>(data), size);
  const size_t cut = all.find('\0');
  const std::string_view texts[2] = {all.substr(0, cut),
                                     cut == std::string_view::npos ? std::string_view{} : all.substr(cut + 1)};

  Harness h;
  try {
    for (const std::string_view text : texts) {
      const int64_t ticks_before = h.ticks;
      const int64_t started_before = h.ticks_started;
      const int64_t entries_before = h.entries_started;
      const size_t queued_before = h.player.queued();
      const int64_t left_before = h.player.ticks_left();
      bool refused = false;
      try {
        h.player.play_music(text);
      } catch (const RunTimeError& e) {
        check(e.code() == illegal_function_call, "a refused text raises error 5 only");
        refused = true;
      }
      check_settings(h.player);
      check(h.player.queued() <= MusicPlayer::queue_capacity, "queue holds at most 38 entries");
      const int64_t waited = h.ticks - ticks_before;
      // Time passes only while entries play out: the call cannot wait longer
      // than what was sounding when it began plus every entry it started.
      check(waited <= left_before + (h.ticks_started - started_before), "play_music waits only for its music");
      // Each byte of text makes at most one note and its gap.
      const int64_t entries = (h.entries_started - entries_before) +
                              static_cast<int64_t>(h.player.queued()) - static_cast<int64_t>(queued_before);
      check(entries <= 2 * static_cast<int64_t>(text.size()), "at most two entries per byte");
      check(waited <= (left_before + 2 * static_cast<int64_t>(text.size() + queued_before)) * 65535,
            "play_music returns in bounded virtual time");
      if (!refused && h.player.play_mode() == PlayMode::foreground)
        check(!h.player.playing() || (h.player.notes_waiting() | h.player.ticks_left()) < 2,
              "foreground play returns with at most the final note left");
      if (!refused && h.player.play_mode() == PlayMode::background &&
          static_cast<int64_t>(queued_before) + entries <= static_cast<int64_t>(MusicPlayer::queue_capacity))
        check(waited == 0, "background play of what fits the queue returns at once");
      if (h.player.playing()) check(h.player.ticks_left() >= 1, "a playing player has an entry sounding");
      if (h.player.queued() > 0) check(h.player.playing(), "queued entries are being played");
    }
    // Let the rest play out: every entry is seen by the listener, the sound stops.
    while (h.player.playing()) h.clock.advance_to_next_tick();
    check(h.player.queued() == 0 && h.player.notes_waiting() == 0, "everything queued is played");
  } catch (const OutOfBudget&) {
  }
  return 0;
}
