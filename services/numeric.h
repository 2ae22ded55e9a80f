#pragma once
// The show's numeric rules: singles for scene variables, whole numbers by
// rounding half to even, floor for random ranges.
#include <cstdint>
#include <string>

namespace whisker {

// Nearest integer, ties to even (2.5 -> 2, 3.5 -> 4, -0.5 -> 0).
double round_half_even(double x);

// round_half_even into a signed 16-bit integer; error 6 when it does not fit.
int16_t to_int16(double x);

// round_half_even into an int for the services that take whole arguments;
// error 6 when the value lies beyond the 16-bit range, as the old runtime did.
int to_whole(double x);

double floor_of(double x);

// The exact decimal value of a binary number, without trailing zeros:
// 14, 0.5, -3, 45296.78125.
std::string exact_decimal(double x);

}  // namespace whisker
