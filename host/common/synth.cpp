#include "host/common/synth.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace whisker {

namespace {

constexpr double pi = 3.14159265358979323846;

// The step is the running integral of a Blackman-windowed sinc centred in
// its width. Cutting off at 10 kHz leaves the square's audible band alone
// (the low-pass takes over at 4.3 kHz anyway) while the harmonics that would
// fold back below the Nyquist frequency are gone before they get there.
constexpr double step_cutoff_hz = 10000.0;
constexpr int step_oversampling = 256;
constexpr int step_points = Synth::step_width * step_oversampling;

// Starts at 0 for an edge at the sample itself and reaches 1 a full width
// later; sampled step_oversampling times per sample.
const std::array<double, step_points + 1>& step_table() {
  static const std::array<double, step_points + 1> table = [] {
    std::array<double, step_points + 1> t{};
    const double half = Synth::step_width / 2.0;
    const double c = 2.0 * step_cutoff_hz / Synth::sample_rate;
    auto kernel = [&](int j) {
      const double u = static_cast<double>(j) / step_oversampling;
      const double x = u - half;
      const double sinc = x == 0.0 ? c : std::sin(pi * c * x) / (pi * x);
      const double p = u / Synth::step_width;
      const double window = 0.42 - 0.5 * std::cos(2 * pi * p) + 0.08 * std::cos(4 * pi * p);
      return sinc * window;
    };
    double sum = 0;
    double previous = kernel(0);
    t[0] = 0;
    for (int j = 1; j <= step_points; ++j) {
      const double k = kernel(j);
      sum += (previous + k) / 2;
      previous = k;
      t[static_cast<size_t>(j)] = sum;
    }
    for (double& v : t) v /= sum;
    return t;
  }();
  return table;
}

double step_at(double x) {
  const auto& table = step_table();
  if (x <= 0) return 0;
  const double pos = x * step_oversampling;
  if (pos >= step_points) return 1;
  const int i = static_cast<int>(pos);
  const double f = pos - i;
  return table[static_cast<size_t>(i)] * (1 - f) + table[static_cast<size_t>(i) + 1] * f;
}

double ns_to_samples(int64_t t_ns) { return static_cast<double>(t_ns) * (Synth::sample_rate / 1e9); }

void design_high_pass(double hz, double q, double& b0, double& b1, double& b2, double& a1, double& a2) {
  const double w = 2 * pi * hz / Synth::sample_rate;
  const double alpha = std::sin(w) / (2 * q);
  const double cw = std::cos(w);
  const double a0 = 1 + alpha;
  b0 = (1 + cw) / 2 / a0;
  b1 = -(1 + cw) / a0;
  b2 = (1 + cw) / 2 / a0;
  a1 = -2 * cw / a0;
  a2 = (1 - alpha) / a0;
}

void design_low_pass(double hz, double q, double& b0, double& b1, double& b2, double& a1, double& a2) {
  const double w = 2 * pi * hz / Synth::sample_rate;
  const double alpha = std::sin(w) / (2 * q);
  const double cw = std::cos(w);
  const double a0 = 1 + alpha;
  b0 = (1 - cw) / 2 / a0;
  b1 = (1 - cw) / a0;
  b2 = (1 - cw) / 2 / a0;
  a1 = -2 * cw / a0;
  a2 = (1 - alpha) / a0;
}

}  // namespace

bool Synth::settled() const {
  for (double r : residue_)
    if (r != 0) return false;
  return high_pass_.at_rest() && low_pass_.at_rest();
}

double Synth::Biquad::run(double x) {
  double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
  // A long silence would otherwise decay into denormals.
  if (std::fabs(y) < 1e-15) y = 0;
  x2 = x1;
  x1 = x;
  y2 = y1;
  y1 = y;
  return y;
}

double Synth::exact_pitch(int frequency) {
  if (frequency <= 0) return 0;
  const int64_t divisor = divisor_base / frequency;
  return divisor > 0 ? static_cast<double>(timer_hz) / static_cast<double>(divisor) : 0;
}

Synth::Synth() {
  design_high_pass(high_pass_hz, filter_q, high_pass_.b0, high_pass_.b1, high_pass_.b2, high_pass_.a1,
                   high_pass_.a2);
  design_low_pass(low_pass_hz, filter_q, low_pass_.b0, low_pass_.b1, low_pass_.b2, low_pass_.a1,
                  low_pass_.a2);
}

void Synth::set_frequency(int64_t t_ns, int frequency) {
  double at = ns_to_samples(t_ns);
  // Sample next_sample_ takes the edges after next_sample_ - 1; anything
  // older is too late for its own time and sounds at once.
  if (at <= static_cast<double>(next_sample_ - 1)) at = static_cast<double>(next_sample_);
  at = std::max(at, last_change_at_);
  last_change_at_ = at;
  changes_.push_back(Change{at, std::max(frequency, 0)});
}

void Synth::tone_started(int64_t t_ns, int frequency, int /*ticks*/) { set_frequency(t_ns, frequency); }

void Synth::sound_stopped(int64_t t_ns) { set_frequency(t_ns, 0); }

void Synth::add_step(double at, double height) {
  if (height == 0) return;
  level_ += height;
  // The naive step is already in level_; the residue bends it into the
  // band-limited one over the next step_width samples.
  const int64_t first = std::max(static_cast<int64_t>(std::ceil(at)), next_sample_);
  for (int k = 0; k < step_width; ++k) {
    const int64_t m = first + k;
    residue_[static_cast<size_t>(m % step_width)] += height * (step_at(static_cast<double>(m) - at) - 1);
  }
}

void Synth::start_change(const Change& change) {
  const int64_t divisor = change.frequency > 0 ? divisor_base / change.frequency : 0;
  const int frequency = divisor > 0 ? change.frequency : 0;
  // The same tone again runs on without a break in its wave.
  if (frequency != 0 && frequency == frequency_) return;
  frequency_ = frequency;
  if (frequency == 0) {
    add_step(change.at, -level_);
    return;
  }
  half_period_ = static_cast<double>(divisor) * sample_rate / (2.0 * static_cast<double>(timer_hz));
  tone_start_ = change.at;
  next_toggle_ = 1;
  add_step(change.at, 1 - level_);
}

void Synth::render_until(int64_t t_ns, std::vector<int16_t>& out) {
  if (t_ns <= 0) return;
  const int64_t end = static_cast<int64_t>((static_cast<__int128>(t_ns) * sample_rate + 999'999'999) / 1'000'000'000);
  constexpr double never = std::numeric_limits<double>::infinity();
  out.reserve(out.size() + static_cast<size_t>(std::max<int64_t>(end - next_sample_, 0)));
  for (; next_sample_ < end; ++next_sample_) {
    // Silence after the filters have settled is exactly zero until the next
    // change: long quiet stretches cost next to nothing.
    if (frequency_ == 0 && level_ == 0 && settled()) {
      int64_t stop = end;
      if (!changes_.empty()) stop = std::min(stop, static_cast<int64_t>(std::ceil(changes_.front().at)));
      if (stop > next_sample_) {
        out.insert(out.end(), static_cast<size_t>(stop - next_sample_), 0);
        next_sample_ = stop - 1;
        continue;
      }
    }
    const double n = static_cast<double>(next_sample_);
    while (true) {
      const double change_at = changes_.empty() ? never : changes_.front().at;
      // Toggle times are counted from the tone's start, so they never drift.
      const double toggle_at =
          frequency_ > 0 ? tone_start_ + static_cast<double>(next_toggle_) * half_period_ : never;
      if (change_at <= toggle_at && change_at <= n) {
        start_change(changes_.front());
        changes_.pop_front();
      } else if (toggle_at < change_at && toggle_at <= n) {
        add_step(toggle_at, (next_toggle_ % 2 == 1 ? -1.0 : 1.0) - level_);
        ++next_toggle_;
      } else {
        break;
      }
    }
    double& residue = residue_[static_cast<size_t>(next_sample_ % step_width)];
    const double raw = (level_ + residue) * amplitude;
    residue = 0;
    const double y = low_pass_.run(high_pass_.run(raw));
    const double clamped = std::clamp(std::nearbyint(y), -32768.0, 32767.0);
    out.push_back(static_cast<int16_t>(clamped));
  }
}

}  // namespace whisker
