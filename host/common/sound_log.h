#pragma once
// Every sample a show has made, kept so a page can hand any stretch of it
// back (sample n is virtual time n / 48000 s, as in show.wav). A show can
// wait at a key for hours, so silence is kept as a count, not as zeros;
// the sound itself is a few seconds. Past `max_sound_blocks` of sound the
// rest is not kept, and asking for it says so.
#include <cstdint>
#include <memory>
#include <vector>

namespace whisker {

class SoundLog {
 public:
  static constexpr int64_t block_samples = 4800;  // 0.1 s
  static constexpr size_t max_sound_blocks = 6000;  // ten minutes of sound

  void append(const int16_t* samples, size_t count);
  int64_t size() const { return size_; }
  // Copies samples [from, from + count) into out; false (out untouched) when
  // part of the range is past the end or was not kept.
  bool read(int64_t from, int64_t count, int16_t* out) const;
  void clear();

 private:
  // nullptr: a block of silence.
  std::vector<std::unique_ptr<int16_t[]>> blocks_;
  std::vector<int16_t> open_;  // the block being filled
  bool open_silent_ = true;
  size_t sound_blocks_ = 0;
  bool dropped_ = false;
  int64_t dropped_from_ = 0;
  int64_t size_ = 0;
};

}  // namespace whisker
