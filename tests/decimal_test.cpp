// decimal_to_float against the standard library's from_chars, which the
// native builds have: the same value and the same verdict for every input.
#include "services/decimal.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "services/bits.h"

namespace whisker {
namespace {

struct Outcome {
  std::errc ec;
  size_t used;
  uint32_t bits;  // of the value; 0xFFFFFFFF when left alone
};

Outcome ours(const std::string& s) {
  float v = bit_cast<float>(0xFFFFFFFFu);
  auto [ptr, ec] = decimal_to_float(s.data(), s.data() + s.size(), v);
  return {ec, static_cast<size_t>(ptr - s.data()), ec == std::errc() ? bit_cast<uint32_t>(v) : 0xFFFFFFFFu};
}

Outcome standard(const std::string& s) {
  float v = bit_cast<float>(0xFFFFFFFFu);
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return {ec, static_cast<size_t>(ptr - s.data()), ec == std::errc() ? bit_cast<uint32_t>(v) : 0xFFFFFFFFu};
}

void expect_same(const std::string& s) {
  const Outcome a = ours(s), b = standard(s);
  EXPECT_EQ(a.ec, b.ec) << s;
  EXPECT_EQ(a.used, b.used) << s;
  EXPECT_EQ(a.bits, b.bits) << s << " ours " << std::hex << a.bits << " standard " << b.bits;
}

TEST(DecimalToFloat, TableAgreesWithTheStandardLibrary) {
  const char* cases[] = {
      "0", "-0", "0.0", "000.000e5", "1", "-1", "2.5", "0.1", "-0.1", "3.14159265358979", "123456789",
      "16777216", "16777217", "16777218", "16777219", "33554433", "0.5e1", "5.", ".5", "-.5", ".", "-", "",
      "e5", "1e", "1e+", "1e-", "1e+2", "1E-2", "1.5x", "12abc",
      // Largest single, the tie just above it and beyond.
      "3.4028234663852886e38", "3.4028235677973366e38", "3.4028235677973367e38", "3.5e38", "1e39", "1e40",
      "1e41", "1e99999", "-1e99999", "1e-99999", "0.0000001e-99999",
      // Smallest normal, subnormals, the smallest subnormal and half of it.
      "1.1754943508222875e-38", "1.1754942e-38", "1e-40", "1.401298464324817e-45", "7.006492321624085e-46",
      "7.006492321624086e-46", "7.0064923216240854e-46", "1e-45", "1e-46", "1e-47", "2.1019476964872256e-45",
      // Ties in the middle of the range, and one more digit far away.
      "0.100000001490116119384765625", "0.1000000014901161193847656250000000000000000000001",
      "1.00000005960464477539062500", "1.000000059604644775390625000000000000000000001",
      "1.00000017881393432617187500", "8388608.5", "8388609.5", "16777217.0000000000000000000001",
  };
  for (const char* c : cases) expect_same(c);
}

TEST(DecimalToFloat, LongMantissas) {
  // 300 digits, and a tie decided only by the very last one.
  std::string a = "0." + std::string(299, '3') + "4";
  expect_same(a);
  std::string tie = "1.00000005960464477539062500" + std::string(900, '0');
  expect_same(tie);
  expect_same(tie + "1");
  expect_same("-" + std::string(38, '9') + "." + std::string(200, '9'));
  expect_same(std::string(1000, '0') + "1.5");
}

TEST(DecimalToFloat, RandomInputsAgree) {
  std::mt19937_64 gen(20);
  std::uniform_int_distribution<int> digit(0, 9), length(1, 30), exponent(-60, 50), coin(0, 1);
  for (int i = 0; i < 20000; ++i) {
    std::string s;
    if (coin(gen)) s += '-';
    const int n = length(gen), point = std::uniform_int_distribution<int>(0, n)(gen);
    for (int j = 0; j < n; ++j) {
      if (j == point) s += '.';
      s += static_cast<char>('0' + digit(gen));
    }
    if (coin(gen)) s += "e" + std::to_string(exponent(gen));
    expect_same(s);
    if (HasFailure()) return;
  }
}

TEST(DecimalToFloat, EverySingleReadsBackFromItsShortestForm) {
  // Each single printed with 9 significant digits reads back to itself.
  std::mt19937 gen(7);
  for (int i = 0; i < 20000; ++i) {
    const uint32_t bits = gen() & 0x7F7FFFFFu;
    const float f = bit_cast<float>(bits);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(f));
    expect_same(buf);
    float back = 0;
    decimal_to_float(buf, buf + std::strlen(buf), back);
    ASSERT_EQ(bit_cast<uint32_t>(back), bits) << buf;
  }
}

}  // namespace
}  // namespace whisker
