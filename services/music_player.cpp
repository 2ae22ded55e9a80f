#include "services/music_player.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "services/errors.h"

namespace whisker {

namespace {

// Octave 6; lower octaves halve these with the last bit shifted out added.
constexpr std::array<int, 12> octave_six = {4186, 4435, 4699, 4978, 5274, 5588,
                                            5920, 6272, 6645, 7040, 7459, 7902};

// Semitone of each letter A..G within its octave.
constexpr std::array<int, 7> letter_semitone = {9, 11, 0, 2, 4, 5, 7};

constexpr int64_t whole_note_units = 96000;
constexpr int64_t max_units = 65535;
constexpr int max_digits = 3;
constexpr int max_number = 255;

[[noreturn]] void refuse() { throw RunTimeError(illegal_function_call); }

int upper(int c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

}  // namespace

// Blanks are invisible to the notation, even inside a number, so every look
// at the text passes over them first.
class MusicPlayer::Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // The next character in upper case, or -1 at the end.
  int peek() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
    return pos_ < text_.size() ? upper(static_cast<unsigned char>(text_[pos_])) : -1;
  }
  int take() {
    const int c = peek();
    if (c >= 0) ++pos_;
    return c;
  }
  bool next_is_digit() {
    const int c = peek();
    return c >= '0' && c <= '9';
  }
  // A run of digits; more than three of them, or a value above 255, is not
  // a number the player knows.
  int number() {
    int value = 0;
    int digits = 0;
    while (next_is_digit()) {
      if (++digits > max_digits) refuse();
      value = value * 10 + (take() - '0');
    }
    if (value > max_number) refuse();
    return value;
  }
  int required_number() {
    if (!next_is_digit()) refuse();
    return number();
  }
  int dots() {
    int n = 0;
    while (peek() == '.') {
      take();
      ++n;
    }
    return n;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

int MusicPlayer::note_frequency(int octave, int semitone) {
  const int shift = 6 - octave;
  const int v = octave_six[static_cast<size_t>(semitone)];
  if (shift == 0) return v;
  return (v >> shift) + ((v >> (shift - 1)) & 1);
}

void MusicPlayer::play_music(std::string_view text) {
  Reader reader(text);
  try {
    read_text(reader);
  } catch (const RunTimeError&) {
    // What was read before the refusal is already queued and still plays.
    start_if_idle();
    throw;
  }
  start_if_idle();
  if (play_mode_ == PlayMode::foreground) {
    while (playing_ && (notes_waiting_ | ticks_left_) >= 2) wait_for_tick();
  }
}

void MusicPlayer::read_text(Reader& reader) {
  while (true) {
    const int c = reader.take();
    if (c < 0) return;
    switch (c) {
      case 'A': case 'B': case 'C': case 'D': case 'E': case 'F': case 'G': {
        int semitone = letter_semitone[static_cast<size_t>(c - 'A')];
        const int sign = reader.peek();
        if (sign == '#' || sign == '+') {
          // B sharp and E sharp would leave the letter's own step.
          if (c == 'B' || c == 'E') refuse();
          reader.take();
          ++semitone;
        } else if (sign == '-') {
          if (c == 'C' || c == 'F') refuse();
          reader.take();
          --semitone;
        }
        int length = reader.next_is_digit() ? reader.number() : 0;
        if (length > 64) refuse();
        if (length == 0) length = note_length_;
        queue_note(note_frequency(octave_, semitone), length, reader.dots());
        break;
      }
      case 'N': {
        const int n = reader.required_number();
        if (n > 84) refuse();
        if (n == 0) {
          queue_pause(note_length_, 0);
        } else {
          queue_note(note_frequency((n - 1) / 12, (n - 1) % 12), note_length_, 0);
        }
        break;
      }
      case 'O': {
        const int n = reader.required_number();
        if (n > 6) refuse();
        octave_ = n;
        break;
      }
      case '<':
        if (octave_ > 0) --octave_;
        break;
      case '>':
        if (octave_ < 6) ++octave_;
        break;
      case 'L': {
        const int n = reader.required_number();
        if (n < 1 || n > 64) refuse();
        note_length_ = n;
        break;
      }
      case 'T': {
        const int n = reader.required_number();
        if (n < 32) refuse();
        tempo_ = n;
        break;
      }
      case 'P': {
        const int n = reader.required_number();
        if (n > 64) refuse();
        const int dots = reader.dots();
        if (n > 0) queue_pause(n, dots);
        break;
      }
      case 'M':
        switch (reader.take()) {
          case 'N': articulation_ = Articulation::normal; break;
          case 'L': articulation_ = Articulation::legato; break;
          case 'S': articulation_ = Articulation::staccato; break;
          case 'F': play_mode_ = PlayMode::foreground; break;
          case 'B': play_mode_ = PlayMode::background; break;
          default: refuse();
        }
        break;
      default:
        refuse();
    }
  }
}

namespace {

// Length in units of 1/96000 of a whole note at the tempo, dots included.
int64_t duration_units(int tempo, int length, int dots) {
  int64_t d = whole_note_units / (static_cast<int64_t>(tempo) * length);
  int64_t added = d;
  for (int i = 0; i < dots; ++i) {
    added /= 2;
    d += added;
    if (d > max_units) refuse();
  }
  return d;
}

}  // namespace

void MusicPlayer::queue_note(int frequency, int length, int dots) {
  const int64_t d = duration_units(tempo_, length, dots);
  if (d == 0) return;
  int64_t sound = d;
  int64_t gap = 0;
  switch (articulation_) {
    case Articulation::normal:
      sound = 7 * d / 8;
      gap = d / 8;
      break;
    case Articulation::staccato:
      sound = 3 * d / 4;
      gap = d / 4;
      break;
    case Articulation::legato:
      break;
  }
  append(1, std::max<int64_t>(sound, 1), frequency);
  if (gap > 0) append(0, gap, 0);
}

void MusicPlayer::queue_pause(int length, int dots) {
  const int64_t d = duration_units(tempo_, length, dots);
  if (d == 0) return;
  append(1, d, 0);
}

void MusicPlayer::append(uint8_t starts_note, int64_t units, int frequency) {
  // A full queue makes the reader wait for the player, whatever the mode.
  while (tone_queue_.size() >= queue_capacity) {
    start_if_idle();
    wait_for_tick();
  }
  ToneEntry entry;
  entry.starts_note = starts_note;
  entry.ticks = static_cast<uint16_t>(std::min<int64_t>(units + units / 2, 65535));
  entry.frequency = static_cast<uint16_t>(frequency);
  // The player only runs inside a wait, so queue and counter change together.
  tone_queue_.push_back(entry);
  notes_waiting_ += starts_note;
}

void MusicPlayer::start_if_idle() {
  if (playing_ || tone_queue_.empty()) return;
  playing_ = true;
  take_next(clock_.now());
}

void MusicPlayer::take_next(int64_t t_ns) {
  // A note or pause stays counted until it has sounded out, so the last
  // wait of play_music ends in the final tick before the final note.
  notes_waiting_ -= sounding_starts_note_;
  sounding_starts_note_ = 0;
  if (tone_queue_.empty()) {
    playing_ = false;
    ticks_left_ = 0;
    if (listener_) listener_->sound_stopped(t_ns);
    return;
  }
  const ToneEntry entry = tone_queue_.front();
  tone_queue_.pop_front();
  sounding_starts_note_ = entry.starts_note;
  ticks_left_ = entry.ticks;
  if (listener_) listener_->tone_started(t_ns, entry.frequency, entry.ticks);
}

void MusicPlayer::tick(int64_t t_ns) {
  ++ticks_seen_;
  if (!playing_) return;
  if (--ticks_left_ <= 0) take_next(t_ns);
}

void MusicPlayer::wait_for_tick() {
  const int64_t before = ticks_seen_;
  clock_.advance_to_next_tick();
  // Without the clock's ticks reaching us a wait would never end.
  if (ticks_seen_ == before) throw std::logic_error("music player is not ticked by the clock");
}

}  // namespace whisker
