#pragma once
// The show's 24-bit pseudo-random generator and the clock that seeds it.
#include <cstdint>

namespace whisker {

class Random {
 public:
  static constexpr uint32_t start_state = 327680;  // 5 * 65536

  // Bits 8-23 of the state become the exclusive-or of the two high 16-bit
  // words of the value as a double; bits 0-7 keep theirs.
  void seed(double value);
  // The next value in [0, 1).
  float next();

  uint32_t state() const { return state_; }

 private:
  uint32_t state_ = start_state;
};

// Seconds since midnight with hundredths, rounded to single precision.
float time_of_day_from(int hours, int minutes, int seconds, int hundredths);

}  // namespace whisker
