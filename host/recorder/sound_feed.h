#pragma once
// The speaker's sound for every sink that takes it (show.wav, the video),
// rendered once, on the show's thread. It lags the pictures by a second: a
// change can be reported a refresh after the moment it takes effect (the
// bell's end), and what is rendered cannot take one in afterwards. It goes
// out a second at a time, so that a long pause costs no more memory.
#include <cstdint>
#include <vector>

#include "host/common/synth.h"
#include "host/recorder/frame_sink.h"

namespace whisker {

class SoundFeed {
 public:
  static constexpr int64_t lag_ns = 1'000'000'000;
  explicit SoundFeed(FrameSink& to) : to_(to) {}

  // From t_ns on the speaker plays `frequency` (0: silent).
  void change(int64_t t_ns, int frequency) { synth_.set_frequency(t_ns, frequency); }
  // A refresh at t_ns: once a second of the show's time, the sound up to
  // lag_ns before it.
  void refresh(int64_t t_ns);
  // A frame at t_ns is next: the sound up to lag_ns before it first.
  void before_frame(int64_t t_ns) { feed_until(t_ns - lag_ns); }
  // Everything before until_ns not handed on yet (the show's end).
  void feed_until(int64_t until_ns);

 private:
  FrameSink& to_;
  Synth synth_;
  std::vector<int16_t> samples_;
  int64_t fed_ns_ = 0, refreshed_ns_ = 0;
};

}  // namespace whisker
