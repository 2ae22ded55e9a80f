#pragma once
// The speaker: turns a timeline of tone changes into 48 kHz mono samples.
// Every host uses it, the window and the page to play, the recorder to
// write a file, so a show sounds the same wherever it runs; it needs
// nothing but the standard library. Rendering is incremental and
// depends only on the timeline: the same changes give the same samples.
#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "services/music_player.h"

namespace whisker {

class Synth : public ToneListener {
 public:
  static constexpr int sample_rate = 48000;
  // The speaker's timer, and the divisor it is loaded with for a tone.
  static constexpr int64_t timer_hz = 1193182;
  static constexpr int64_t divisor_base = 1193180;

  // Width of the band-limited step, in samples; it also delays the sound
  // by half of it (1/6 ms), which nobody hears.
  static constexpr int step_width = 32;
  // The small speaker: no boom below, no hiss above.
  static constexpr double high_pass_hz = 120.0;
  static constexpr double low_pass_hz = 4300.0;
  static constexpr double filter_q = 0.7071067811865476;
  // Square wave amplitude before the filters; with their ringing the peak
  // lands near a quarter of full scale.
  static constexpr double amplitude = 4100.0;

  // The pitch a nominal frequency really sounds at (0 for silence).
  static double exact_pitch(int frequency);

  Synth();

  // From t_ns on the speaker plays nominal frequency f (0: silent). Times
  // before what has already been rendered take effect at the next sample.
  void set_frequency(int64_t t_ns, int frequency);

  // Appends every sample n with n / 48000 s < t_ns not rendered yet.
  void render_until(int64_t t_ns, std::vector<int16_t>& out);

  int64_t samples_rendered() const { return next_sample_; }

  void tone_started(int64_t t_ns, int frequency, int ticks) override;
  void sound_stopped(int64_t t_ns) override;

 private:
  struct Change {
    double at;  // in samples
    int frequency;
  };
  struct Biquad {
    double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double run(double x);
    bool at_rest() const { return x1 == 0 && x2 == 0 && y1 == 0 && y2 == 0; }
  };
  bool settled() const;

  void add_step(double at, double height);
  void start_change(const Change& change);

  std::deque<Change> changes_;
  double last_change_at_ = 0;

  int frequency_ = 0;
  double level_ = 0;  // -1, 0 or +1: where the speaker cone is heading
  double tone_start_ = 0;
  double half_period_ = 0;  // samples
  int64_t next_toggle_ = 0;

  std::array<double, step_width> residue_{};
  int64_t next_sample_ = 0;
  Biquad high_pass_;
  Biquad low_pass_;
};

}  // namespace whisker
