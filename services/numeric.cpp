#include "services/numeric.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

#include "services/bits.h"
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

namespace {

// Appends the decimal digits of a whole number held as base-10^9 limbs,
// lowest first.
void append_limbs(std::string& out, const std::vector<uint32_t>& limbs) {
  char buf[16];
  auto top = std::to_chars(buf, buf + sizeof buf, limbs.back());
  out.append(buf, top.ptr);
  for (size_t i = limbs.size() - 1; i-- > 0;) {
    auto end = std::to_chars(buf, buf + sizeof buf, limbs[i]);
    const auto n = static_cast<size_t>(end.ptr - buf);
    out.append(9 - n, '0');
    out.append(buf, n);
  }
}

// limbs *= factor, factor < 2^32.
void multiply(std::vector<uint32_t>& limbs, uint32_t factor) {
  uint64_t carry = 0;
  for (uint32_t& limb : limbs) {
    const uint64_t v = static_cast<uint64_t>(limb) * factor + carry;
    limb = static_cast<uint32_t>(v % 1'000'000'000);
    carry = v / 1'000'000'000;
  }
  while (carry) {
    limbs.push_back(static_cast<uint32_t>(carry % 1'000'000'000));
    carry /= 1'000'000'000;
  }
}

// The digits of m * 2^e2 * 5^e5 (e2, e5 >= 0, one of them 0).
std::string whole_digits(uint64_t m, int e2, int e5) {
  // Most trace numbers are singles, times and small whole numbers: the
  // product fits 128 bits (m < 2^53, 5^27 < 2^63).
  if ((e2 == 0 && e5 <= 27) || (e5 == 0 && e2 <= 74)) {
    unsigned __int128 v = static_cast<unsigned __int128>(m) << e2;
    for (int i = 0; i < e5; ++i) v *= 5;
    constexpr uint64_t ten19 = 10'000'000'000'000'000'000ull;
    char buf[48];
    char* p = buf;
    if (v >> 64) {
      // Below 2^127 / 10^19 < 2^64: two 64-bit halves.
      p = std::to_chars(p, buf + sizeof buf, static_cast<uint64_t>(v / ten19)).ptr;
      uint64_t low = static_cast<uint64_t>(v % ten19);
      for (int i = 18; i >= 0; --i, low /= 10) p[i] = static_cast<char>('0' + low % 10);
      p += 19;
    } else {
      p = std::to_chars(p, buf + sizeof buf, static_cast<uint64_t>(v)).ptr;
    }
    return std::string(buf, p);
  }
  std::vector<uint32_t> limbs{static_cast<uint32_t>(m % 1'000'000'000)};
  if (m >= 1'000'000'000) limbs.push_back(static_cast<uint32_t>(m / 1'000'000'000 % 1'000'000'000));
  if (m >= 1'000'000'000'000'000'000ull) limbs.push_back(static_cast<uint32_t>(m / 1'000'000'000'000'000'000ull));
  for (; e5 >= 13; e5 -= 13) multiply(limbs, 1'220'703'125);  // 5^13
  for (; e2 >= 31; e2 -= 31) multiply(limbs, 1u << 31);
  uint32_t rest = 1;
  while (e5-- > 0) rest *= 5;
  multiply(limbs, rest << e2);
  std::string out;
  append_limbs(out, limbs);
  return out;
}

}  // namespace

std::string exact_decimal(double x) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  if (x == 0) return "0";
  // x = m * 2^e exactly. With e < 0 that is m * 5^-e / 10^-e: the digits of
  // a whole number with the point -e places from the right, computed in
  // integers (glibc's printf gets there too, but asks for up to 1100 digits
  // through its arbitrary-precision path for every number).
  const auto bits = bit_cast<uint64_t>(x);
  const int biased = static_cast<int>(bits >> 52 & 0x7FF);
  uint64_t m = bits & ((uint64_t{1} << 52) - 1);
  int e = -1074;
  if (biased) {
    m |= uint64_t{1} << 52;
    e = biased - 1075;
  }
  // An odd m ends the fraction in a 5, so no trailing zeros are left.
  const int zeros = __builtin_ctzll(m);  // m is not 0
  m >>= zeros;
  e += zeros;
  std::string out = x < 0 ? "-" : "";
  if (e >= 0) return out + whole_digits(m, e, 0);
  const std::string digits = whole_digits(m, 0, -e);
  const auto places = static_cast<size_t>(-e);
  if (digits.size() <= places) {
    out += "0.";
    out.append(places - digits.size(), '0');
    out += digits;
  } else {
    out.append(digits, 0, digits.size() - places);
    out += '.';
    out.append(digits, digits.size() - places, places);
  }
  return out;
}

}  // namespace whisker
