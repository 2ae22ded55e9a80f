// Rounding, floor, the exact decimals of the trace, the generator and the
// clock seed.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "services/errors.h"
#include "services/numeric.h"
#include "services/random.h"

namespace whisker {
namespace {

// The same inputs go through all three conversions, which must agree. Only an exact half takes the
// even rule: 2.5 gives 2 and 3.5 gives 4, while 2.5000002 is past the tie and gives 3. The value
// -32768.5 still fits, because its tie goes to the even -32768.
TEST(Rounding, HalfToEven) {
  struct Case {
    double x;
    int whole;
  };
  for (const Case& c : {Case{0.5, 0}, Case{1.5, 2}, Case{2.5, 2}, Case{3.5, 4}, Case{-0.5, 0}, Case{-1.5, -2},
                        Case{-2.5, -2}, Case{0.49999997, 0}, Case{2.5000002, 3}, Case{-3.7, -4}, Case{14.0, 14},
                        Case{32767.4, 32767}, Case{-32768.5, -32768}}) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(to_int16(c.x), c.whole);
    EXPECT_EQ(to_whole(c.x), c.whole);
    EXPECT_EQ(round_half_even(c.x), c.whole);
  }
}

// The range applies to the rounded value, not to the input. 32767.5 is a tie between 32767 and
// 32768 and goes to the even 32768, one too many for 16 bits; -32768.6 rounds to -32769.
TEST(Rounding, BeyondSixteenBitsIsOverflow) {
  for (double x : {32767.5, 32768.0, -32768.6, -40000.0, 1e10}) {
    SCOPED_TRACE(x);
    try {
      (void)to_int16(x);
      // Reached only when to_int16 returns; without it a missing exception would let the test
      // pass.
      ADD_FAILURE() << "no error";
    } catch (const RunTimeError& e) {
      EXPECT_EQ(e.code(), 6);
      EXPECT_STREQ(e.what(), "Overflow");
    }
  }
}

TEST(Errors, Messages) {
  EXPECT_STREQ(error_message(5), "Illegal function call");
  EXPECT_STREQ(error_message(6), "Overflow");
  EXPECT_STREQ(error_message(7), "Out of memory");
  EXPECT_STREQ(RunTimeError(5).what(), "Illegal function call");
}

// Negative fractions tell a floor from a truncation: -0.5 must give -1, where a plain cast to an
// integer would give 0.
TEST(Floor, LargestWholeNumberNotAbove) {
  struct Case {
    double x, floor;
  };
  for (const Case& c : {Case{5.999, 5}, Case{-0.5, -1}, Case{0.0, 0}, Case{14.999999, 14}, Case{-3.0, -3},
                        Case{2.5, 2}}) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(floor_of(c.x), c.floor);
  }
}

TEST(ExactDecimal, ShortestExactForm) {
  struct Case {
    double x;
    const char* text;
  };
  // The float cases are widened to double first, so the text shows what a single really holds.
  // Near 45296 singles lie 1/256 apart, which turns .78 into 200/256 = .78125.
  for (const Case& c : {Case{14, "14"}, Case{0.5, "0.5"}, Case{-3, "-3"}, Case{0, "0"},
                        Case{45296.78125, "45296.78125"}, Case{static_cast<float>(45296.78), "45296.78125"},
                        Case{0.1f, "0.100000001490116119384765625"}, Case{-0.25, "-0.25"},
                        Case{1e20, "100000000000000000000"}, Case{std::ldexp(1.0, -30), "0.000000000931322574615478515625"}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(exact_decimal(c.x), c.text);
  }
}

// glibc's printf prints a binary number exactly when asked for enough
// places: the reference for every exponent, trailing zeros dropped.
std::string printf_exact(double x) {
  // Room for the longest result: a sign, 309 digits before the point, the point and 1100 places
  // make 1411 characters. The smallest double, 2^-1074, needs 1074 places, so 1100 are enough to
  // leave nothing rounded.
  std::vector<char> buf(1600);
  const int n = std::snprintf(buf.data(), buf.size(), "%.1100f", x);
  std::string s(buf.data(), static_cast<size_t>(n));
  while (s.back() == '0') s.pop_back();
  // With 1100 places there is always a point, and the loop above stops at it, so zeros of the
  // whole part survive: 640 shrinks to "640." and then to "640".
  if (s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

TEST(ExactDecimal, EveryExponentAgainstPrintf) {
  // The extremes, the edges of the 128-bit short cut, and random bits over
  // the whole range (seeded: the same numbers every run).
  std::vector<double> xs = {std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::min(),
                            std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                            std::nextafter(1.0, 2.0), std::nextafter(1.0, 0.0), std::ldexp(1.0, -27),
                            std::ldexp(1.0, -28), std::ldexp(3.0, 74), std::ldexp(3.0, 75),
                            std::ldexp(9007199254740991.0, 74), std::ldexp(9007199254740991.0, -27),
                            18446744073709551616.0, 1e19, 1e38, 640, 0.3, -0.3f};
  uint64_t state = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 4000; ++i) {
    // Unsigned arithmetic wraps modulo 2^64 by definition, so the sequence is the same on every
    // platform.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    const double x = std::bit_cast<double>(state);
    // Random bits can spell an infinity or a NaN, which have no decimal form. The singles below
    // need no such test: the mask clears the lowest exponent bit, so the exponent is never all
    // ones, and the sign bit with it.
    if (std::isfinite(x)) xs.push_back(x);
    // singles, the trace's usual numbers
    xs.push_back(std::bit_cast<float>(static_cast<uint32_t>(state >> 32) & 0x7F7FFFFFu));
  }
  for (double x : xs) {
    // The raw bits identify the failing number exactly, which a rounded decimal would not.
    SCOPED_TRACE(std::bit_cast<uint64_t>(x));
    ASSERT_EQ(exact_decimal(x), printf_exact(x));
  }
}

// The state 11837123 is odd, so the fraction over 2^24 cannot be reduced and needs all 24 decimal
// places.
TEST(ExactDecimal, ARandomValueHasAllItsDigits) {
  Random r;
  // 11837123 / 2^24, worked out by hand.
  EXPECT_EQ(exact_decimal(r.next()), "0.705547511577606201171875");
}

TEST(Random, FirstValuesFromTheStartState) {
  Random r;
  EXPECT_EQ(r.state(), 327680u);
  const std::vector<std::pair<uint32_t, float>> expected = {
      {11837123, 0.7055475f}, {8949370, 0.5334240f}, {9722709, 0.5795186f}};
  for (const auto& [state, value] : expected) {
    const float v = r.next();
    EXPECT_EQ(r.state(), state);
    EXPECT_FLOAT_EQ(v, value);
    // Exact comparison holds here: a 24-bit whole number fits a single's significand, and dividing
    // by 2^24 changes only the exponent.
    EXPECT_EQ(v, static_cast<float>(state) / 16777216.0f);
  }
}

// Both high 16-bit words are 0x4321, so their exclusive or is 0 and bits 8 to 23 become 0. The low
// byte of the old state stays, which is why the used generator ends at 0xC3 and the fresh one,
// starting from 0x50000, at 0.
TEST(Random, SeedWithEqualHighWordsClearsBitsEightToTwentyThree) {
  const uint64_t bits = 0x4321432112345678ull;
  const double value = std::bit_cast<double>(bits);
  Random r;
  (void)r.next();  // state 11837123 = 0xB49EC3: its low byte is C3
  r.seed(value);
  EXPECT_EQ(r.state(), 0xC3u);
  Random fresh;
  fresh.seed(value);
  EXPECT_EQ(fresh.state(), 0u);
}

TEST(Random, SeedTakesTheExclusiveOrOfTheHighWords) {
  struct Case {
    double value;
    uint32_t state;  // from the start state, low byte 0
  };
  // 1.0 = 3FF0 0000 ...; 45296.78125 = 40E6 1E19 ...; -2.0 = C000 0000 ...
  for (const Case& c : {Case{1.0, 0x3FF000u}, Case{45296.78125, 0x5EFF00u}, Case{-2.0, 0xC00000u}, Case{0.0, 0u}}) {
    // For 45296.78125 the words give 40E6 xor 1E19 = 5EFF, which lands in bits 8 to 23 as
    // 0x5EFF00.
    SCOPED_TRACE(c.value);
    Random r;
    r.seed(c.value);
    EXPECT_EQ(r.state(), c.state);
  }
  // A single is widened exactly before its bits are taken.
  Random a, b;
  a.seed(static_cast<double>(45296.78f));
  b.seed(45296.78125);
  EXPECT_EQ(a.state(), b.state());
}

TEST(Random, NeverReachesOneOverTheWholePeriod) {
  // The generator runs through all 2^24 states; none gives 1 or a colour of 15.
  Random r;
  const uint32_t start = r.state();
  uint32_t steps = 0;
  float highest = 0;
  bool saw_fourteen = false;
  do {
    const float v = r.next();
    highest = std::max(highest, v);
    // In double the product is exact. The highest value gives 15 x 16777215 / 16777216, about
    // 14.9999991, so its floor is 14.
    const double colour = floor_of(static_cast<double>(v) * 15);
    ASSERT_LE(colour, 14) << v;
    ASSERT_GE(colour, 0) << v;
    saw_fourteen = saw_fourteen || colour == 14;
    ++steps;
  } while (r.state() != start && steps <= (1u << 24));
  // The loop also ends after 2^24 + 1 steps, in case the start state never comes back; that count
  // fails here instead of the test running forever.
  EXPECT_EQ(steps, 1u << 24);
  EXPECT_LT(highest, 1.0f);
  EXPECT_EQ(highest, 16777215.0f / 16777216.0f);
  EXPECT_TRUE(saw_fourteen);
}

TEST(TimeOfDay, SecondsSinceMidnightWithHundredths) {
  struct Case {
    int h, m, s, c;
    float seconds;
  };
  for (const Case& c : {Case{12, 34, 56, 78, 45296.78f}, Case{0, 0, 0, 0, 0.0f}, Case{0, 0, 0, 1, 0.01f},
                        Case{23, 59, 59, 99, 86399.99f}, Case{1, 0, 0, 50, 3600.5f}}) {
    SCOPED_TRACE(c.seconds);
    // Compared without tolerance, so the result must be the very single that the literal stands
    // for. 12:34:56.78 is 43200 + 2040 + 56 = 45296 whole seconds plus 0.78.
    EXPECT_EQ(time_of_day_from(c.h, c.m, c.s, c.c), c.seconds);
  }
  EXPECT_EQ(exact_decimal(time_of_day_from(12, 34, 56, 78)), "45296.78125");
}

}  // namespace
}  // namespace whisker
