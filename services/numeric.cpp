#include "services/numeric.h"

#include <cmath>
#include <cstdio>

#include "services/errors.h"

namespace whisker {

double round_half_even(double x) {
  // nearbyint follows the current rounding mode, which we never change from
  // round-to-nearest-even.
  return std::nearbyint(x);
}

int16_t to_int16(double x) {
  double r = round_half_even(x);
  if (!(r >= -32768.0 && r <= 32767.0)) throw RunTimeError(overflow);
  return static_cast<int16_t>(r);
}

int to_whole(double x) { return to_int16(x); }

double floor_of(double x) { return std::floor(x); }

std::string exact_decimal(double x) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  if (x == 0) return "0";
  // Every binary fraction has a finite decimal expansion; glibc prints it
  // exactly when asked for enough digits. 1100 covers the smallest double.
  int exp2 = 0;
  std::frexp(x, &exp2);
  int digits = exp2 >= 53 ? 0 : 53 - exp2 + 1;
  if (digits > 1100) digits = 1100;
  std::string buf(1500, '\0');
  int n = std::snprintf(buf.data(), buf.size(), "%.*f", digits, x);
  buf.resize(static_cast<size_t>(n));
  if (buf.find('.') != std::string::npos) {
    while (buf.back() == '0') buf.pop_back();
    if (buf.back() == '.') buf.pop_back();
  }
  return buf;
}

}  // namespace whisker
