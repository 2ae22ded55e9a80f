#pragma once
// The music string player: reads a text of one-letter note commands into a
// queue of timed tones and plays it on the player tick while the show goes
// on. The tick comes from the virtual clock through the owner's listener, so
// every wait here costs virtual time and the tones stay in step with frames.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>

#include "services/clock.h"

namespace whisker {

class ToneListener {
 public:
  virtual ~ToneListener() = default;
  // The player starts an entry: frequency 0 for a silent one (pause or gap).
  virtual void tone_started(int64_t t_ns, int frequency, int ticks) = 0;
  // The queue ran empty: the speaker goes quiet.
  virtual void sound_stopped(int64_t t_ns) = 0;
};

enum class Articulation { normal, legato, staccato };
enum class PlayMode { foreground, background };

struct ToneEntry {
  uint8_t starts_note = 0;  // 1 for a note or pause, 0 for the gap after a note
  uint16_t ticks = 0;
  uint16_t frequency = 0;  // Hz; 0 is silence
};

class MusicPlayer {
 public:
  static constexpr size_t queue_capacity = 38;

  explicit MusicPlayer(VirtualClock& clock) : clock_(clock) {}

  void set_listener(ToneListener* listener) { listener_ = listener; }

  // Reads and queues the whole text, starts the player and, in foreground
  // mode, waits until at most the last note is left. A refused command
  // raises error 5 where it stands; what was queued before it still plays.
  void play_music(std::string_view text);

  // One player tick at t_ns; the clock's listener forwards its ticks here.
  void tick(int64_t t_ns);

  // Notes and pauses queued or still sounding.
  int notes_waiting() const { return notes_waiting_; }
  // Ticks still to run of the sounding entry, 0 when none is.
  int ticks_left() const { return ticks_left_; }
  size_t queued() const { return tone_queue_.size(); }
  bool playing() const { return playing_; }

  int tempo() const { return tempo_; }
  int octave() const { return octave_; }
  int note_length() const { return note_length_; }
  Articulation articulation() const { return articulation_; }
  PlayMode play_mode() const { return play_mode_; }

  // Frequency in Hz of note s (0 = C .. 11 = B) in octave o (0..6).
  static int note_frequency(int octave, int semitone);

 private:
  class Reader;

  void read_text(Reader& reader);
  void queue_note(int frequency, int length, int dots);
  void queue_pause(int length, int dots);
  void append(uint8_t starts_note, int64_t units, int frequency);
  void start_if_idle();
  void take_next(int64_t t_ns);
  void wait_for_tick();

  VirtualClock& clock_;
  ToneListener* listener_ = nullptr;

  int tempo_ = 120;
  int octave_ = 4;
  int note_length_ = 4;
  Articulation articulation_ = Articulation::normal;
  PlayMode play_mode_ = PlayMode::foreground;

  std::deque<ToneEntry> tone_queue_;
  int notes_waiting_ = 0;
  int ticks_left_ = 0;
  uint8_t sounding_starts_note_ = 0;
  bool playing_ = false;
  int64_t ticks_seen_ = 0;
};

}  // namespace whisker
