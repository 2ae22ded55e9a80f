/*
 * Steps a 24-bit linear congruential state to yield singles, folds a double into it as a seed, and
 * turns clock fields into seconds.
 */
#include "services/random.h"

#include "services/bits.h"

namespace whisker {

void Random::seed(double value) {
  const uint64_t bits = bit_cast<uint64_t>(value);
  const uint32_t w = static_cast<uint32_t>(((bits >> 48) ^ (bits >> 32)) & 0xFFFFu);
  state_ = (state_ & 0xFFu) | (w << 8);
}

float Random::next() {
  state_ = (state_ * 16598013u + 12820163u) & 0xFFFFFFu;
  // Any 24-bit state fits a single exactly, so even the largest, 16777215, gives a value below 1.
  return static_cast<float>(state_) / 16777216.0f;
}

float time_of_day_from(int hours, int minutes, int seconds, int hundredths) {
  const double total = (((hours * 60.0 + minutes) * 60.0 + seconds) * 100.0 + hundredths) / 100.0;
  return static_cast<float>(total);
}

}  // namespace whisker
