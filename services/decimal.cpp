#include "services/decimal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace whisker {

namespace {

// Just enough of an unsigned big number for exact rounding: a few hundred
// decimal digits times a power of ten or of two.
class Big {
 public:
  explicit Big(uint32_t v = 0) {
    if (v) limbs_.push_back(v);
  }

  void mul_add(uint32_t m, uint32_t a) {
    uint64_t carry = a;
    for (uint32_t& l : limbs_) {
      const uint64_t t = static_cast<uint64_t>(l) * m + carry;
      l = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    if (carry) limbs_.push_back(static_cast<uint32_t>(carry));
  }

  void mul_pow10(int n) {
    for (; n >= 9; n -= 9) mul_add(1'000'000'000u, 0);
    static constexpr uint32_t small[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
    if (n > 0) mul_add(small[n], 0);
  }

  void shift_left(int bits) {
    if (limbs_.empty() || bits <= 0) return;
    const int words = bits / 32, rest = bits % 32;
    if (rest) {
      uint32_t carry = 0;
      for (uint32_t& l : limbs_) {
        const uint32_t next = l >> (32 - rest);
        l = (l << rest) | carry;
        carry = next;
      }
      if (carry) limbs_.push_back(carry);
    }
    limbs_.insert(limbs_.begin(), static_cast<size_t>(words), 0u);
  }

  int bit_length() const {
    if (limbs_.empty()) return 0;
    return static_cast<int>(limbs_.size() - 1) * 32 + (32 - __builtin_clz(limbs_.back()));
  }

  friend int compare(const Big& a, const Big& b) {
    if (a.limbs_.size() != b.limbs_.size()) return a.limbs_.size() < b.limbs_.size() ? -1 : 1;
    for (size_t i = a.limbs_.size(); i-- > 0;)
      if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
    return 0;
  }

  // *this -= b, with b <= *this.
  void subtract(const Big& b) {
    int64_t borrow = 0;
    for (size_t i = 0; i < limbs_.size(); ++i) {
      int64_t t = static_cast<int64_t>(limbs_[i]) - borrow - (i < b.limbs_.size() ? b.limbs_[i] : 0);
      borrow = t < 0;
      limbs_[i] = static_cast<uint32_t>(t + (borrow << 32));
    }
    while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
  }

  bool is_zero() const { return limbs_.empty(); }

 private:
  std::vector<uint32_t> limbs_;  // least significant first
};

// floor(num / den) for a quotient known to be below 2^26; num keeps the
// remainder.
uint32_t divide_small_quotient(Big& num, const Big& den) {
  uint32_t q = 0;
  for (int bit = 25; bit >= 0; --bit) {
    Big shifted = den;
    shifted.shift_left(bit);
    if (compare(num, shifted) >= 0) {
      num.subtract(shifted);
      q |= 1u << bit;
    }
  }
  return q;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::from_chars_result decimal_to_float(const char* first, const char* last, float& value) {
  const char* p = first;
  const bool negative = p != last && *p == '-';
  if (negative) ++p;

  // The significant digits, and the power of ten that scales them.
  std::string digits;
  int64_t scale = 0;
  bool any_digit = false;
  for (; p != last && is_digit(*p); ++p) {
    any_digit = true;
    if (!digits.empty() || *p != '0') digits += *p;
  }
  if (p != last && *p == '.') {
    const char* after_point = p + 1;
    const char* q = after_point;
    for (; q != last && is_digit(*q); ++q) {
      any_digit = true;
      if (!digits.empty() || *q != '0') digits += *q;
      --scale;
    }
    // A point with digits on neither side is no number; a point after
    // digits ends the number there or just after it.
    if (q != after_point || any_digit) p = q;
  }
  if (!any_digit) return {first, std::errc::invalid_argument};

  if (p != last && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    bool exp_negative = false;
    if (q != last && (*q == '+' || *q == '-')) exp_negative = *q++ == '-';
    if (q != last && is_digit(*q)) {
      int64_t e = 0;
      for (; q != last && is_digit(*q); ++q) e = std::min<int64_t>(e * 10 + (*q - '0'), 1'000'000'000);
      scale += exp_negative ? -e : e;
      p = q;
    }
  }

  if (digits.empty()) {
    value = negative ? -0.0f : 0.0f;
    return {p, std::errc()};
  }
  // Beyond these the answer is plain: value lies in
  // [10^(magnitude - 1), 10^magnitude).
  const int64_t magnitude = static_cast<int64_t>(digits.size()) + scale;
  if (magnitude > 40) return {p, std::errc::result_out_of_range};
  if (magnitude < -46) return {p, std::errc::result_out_of_range};

  // Keep at most as many digits as can matter; the rest only decide a tie,
  // so they become one sticky non-zero digit.
  constexpr size_t kept = 800;
  if (digits.size() > kept) {
    const bool rest = digits.find_first_not_of('0', kept) != std::string::npos;
    scale += static_cast<int64_t>(digits.size() - kept - (rest ? 1 : 0));
    digits.resize(kept);
    if (rest) digits += '1';
  }

  Big num, den(1);
  for (char c : digits) num.mul_add(10, static_cast<uint32_t>(c - '0'));
  if (scale >= 0)
    num.mul_pow10(static_cast<int>(scale));
  else
    den.mul_pow10(static_cast<int>(-scale));

  // value = q * 2^k with 2^23 <= q < 2^24, or k = -149 below that.
  auto quotient = [&](int k, Big& rem, Big& div) {
    rem = num;
    div = den;
    if (k < 0)
      rem.shift_left(-k);
    else
      div.shift_left(k);
    return divide_small_quotient(rem, div);
  };
  int k = num.bit_length() - den.bit_length() - 24;
  Big rem, div;
  uint32_t q = quotient(k, rem, div);
  if (q >= (1u << 24)) q = quotient(++k, rem, div);
  if (k < -149) q = quotient(k = -149, rem, div);

  rem.shift_left(1);
  const int half = compare(rem, div);
  if (half > 0 || (half == 0 && (q & 1))) ++q;
  if (q == (1u << 24)) {
    q >>= 1;
    ++k;
  }
  if (k > 104) return {p, std::errc::result_out_of_range};
  if (q == 0) return {p, std::errc::result_out_of_range};
  const float v = std::ldexp(static_cast<float>(q), k);
  value = negative ? -v : v;
  return {p, std::errc()};
}

}  // namespace whisker
