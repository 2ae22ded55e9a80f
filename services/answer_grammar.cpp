#include "services/answer_grammar.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <system_error>

#include "services/decimal.h"

namespace whisker {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_type_mark(char c) { return c == '!' || c == '#' || c == '%' || c == '&'; }

size_t skip_blanks(std::string_view s, size_t i) {
  while (i < s.size() && is_blank(s[i])) ++i;
  return i;
}

bool only_blanks_from(std::string_view s, size_t i) { return skip_blanks(s, i) == s.size(); }

// An exponent this large already puts any answer that fits in a line far
// outside single precision either way; holding it there keeps the sums below
// from overflowing.
constexpr int64_t exponent_cap = 1'000'000;

NumberAnswer redo() { return {NumberAnswer::redo, 0.0f}; }
NumberAnswer overflowed() { return {NumberAnswer::overflow, 0.0f}; }
NumberAnswer number(float v) { return {NumberAnswer::ok, v == 0.0f ? 0.0f : v}; }

// "&H..." / "&O..." starting at the '&'.
NumberAnswer parse_radix(std::string_view s, size_t i) {
  ++i;
  if (i >= s.size()) return redo();
  int radix = 0;
  if (s[i] == 'H' || s[i] == 'h') radix = 16;
  if (s[i] == 'O' || s[i] == 'o') radix = 8;
  if (radix == 0) return redo();
  ++i;
  uint64_t value = 0;
  bool too_wide = false;  // beyond 32 bits, so beyond any limit below
  size_t digits = 0;
  for (; i < s.size(); ++i, ++digits) {
    char c = s[i];
    int d;
    if (is_digit(c)) {
      d = c - '0';
    } else if (radix == 16 && c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else if (radix == 16 && c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else {
      break;
    }
    if (d >= radix) break;  // "&O18": the 8 is left over, so redo below
    value = value * static_cast<uint64_t>(radix) + static_cast<uint64_t>(d);
    if (value > 0xFFFF'FFFFu) {
      too_wide = true;
      value = 0xFFFF'FFFFu + 1;
    }
  }
  if (digits == 0) return redo();
  char mark = 0;
  if (i < s.size() && is_type_mark(s[i])) mark = s[i++];
  if (!only_blanks_from(s, i)) return redo();
  if (mark == '&') {
    if (too_wide) return overflowed();
    return number(static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(value))));
  }
  if (too_wide || value > 0xFFFF) return overflowed();
  return number(static_cast<float>(static_cast<int16_t>(static_cast<uint16_t>(value))));
}

// The exact decimal  0.digits x 10^int_length  (digits without leading
// zeros) rounded half to even, if its magnitude is at most `limit`.
std::optional<int64_t> round_whole(const std::string& digits, int64_t int_length, int64_t limit) {
  if (digits.empty() || int_length < 0) return 0;  // zero, or below 0.1
  if (int_length > 19) return std::nullopt;        // far beyond any limit
  int64_t whole = 0;
  for (int64_t k = 0; k < int_length; ++k) {
    int d = k < static_cast<int64_t>(digits.size()) ? digits[static_cast<size_t>(k)] - '0' : 0;
    if (whole > limit) return std::nullopt;
    whole = whole * 10 + d;
  }
  size_t first = static_cast<size_t>(int_length);
  if (first < digits.size()) {
    char f = digits[first];
    bool more = digits.find_first_not_of('0', first + 1) != std::string::npos;
    if (f > '5' || (f == '5' && (more || whole % 2 != 0))) ++whole;
  }
  if (whole > limit) return std::nullopt;
  return whole;
}

}  // namespace

NumberAnswer parse_number_answer(std::string_view s) {
  size_t i = skip_blanks(s, 0);
  if (i == s.size()) return number(0.0f);
  if (s[i] == '&') return parse_radix(s, i);

  bool negative = false;
  if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
  size_t int_begin = i;
  while (i < s.size() && is_digit(s[i])) ++i;
  std::string_view int_digits = s.substr(int_begin, i - int_begin);
  std::string_view frac_digits;
  if (i < s.size() && s[i] == '.') {
    size_t frac_begin = ++i;
    while (i < s.size() && is_digit(s[i])) ++i;
    frac_digits = s.substr(frac_begin, i - frac_begin);
  }
  if (int_digits.empty() && frac_digits.empty()) return redo();

  int64_t exponent = 0;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
    ++i;
    bool exp_negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) exp_negative = s[i++] == '-';
    size_t exp_begin = i;
    for (; i < s.size() && is_digit(s[i]); ++i) {
      exponent = exponent * 10 + (s[i] - '0');
      if (exponent > exponent_cap) exponent = exponent_cap;
    }
    if (i == exp_begin) return redo();
    if (exp_negative) exponent = -exponent;
  }

  char mark = 0;
  if (i < s.size() && is_type_mark(s[i])) mark = s[i++];
  if (!only_blanks_from(s, i)) return redo();

  // All the mantissa digits without leading zeros, and how many of them lie
  // before the decimal point once the exponent is applied.
  std::string digits;
  digits.reserve(int_digits.size() + frac_digits.size());
  digits.append(int_digits).append(frac_digits);
  size_t leading_zeros = digits.find_first_not_of('0');
  if (leading_zeros == std::string::npos) return number(0.0f);
  digits.erase(0, leading_zeros);
  int64_t int_length = static_cast<int64_t>(int_digits.size()) + exponent -
                       static_cast<int64_t>(leading_zeros);

  if (mark == '%' || mark == '&') {
    int64_t limit = mark == '%' ? (negative ? 32768 : 32767)
                                : (negative ? int64_t{2147483648} : int64_t{2147483647});
    std::optional<int64_t> whole = round_whole(digits, int_length, limit);
    if (!whole) return overflowed();
    return number(static_cast<float>(negative ? -*whole : *whole));
  }

  // decimal_to_float rounds correctly and ignores the locale; it wants neither a
  // plus sign nor a D exponent, so hand it the digits in a plain form.
  std::string clean;
  clean.reserve(digits.size() + 24);
  if (negative) clean += '-';
  clean += "0.";
  clean += digits;
  clean += 'e';
  clean += std::to_string(int_length);
  float value = 0.0f;
  auto [end, error] = decimal_to_float(clean.data(), clean.data() + clean.size(), value);
  (void)end;
  if (error == std::errc::result_out_of_range) {
    // Out of range either way: at least 1 means too large, else too small.
    return int_length > 0 ? overflowed() : number(0.0f);
  }
  if (error != std::errc() || std::isinf(value)) return overflowed();
  return number(value);
}

std::optional<std::string> parse_text_answer(std::string_view s) {
  size_t i = skip_blanks(s, 0);
  if (i < s.size() && s[i] == '"') {
    size_t close = s.find('"', i + 1);
    if (close == std::string_view::npos) return std::string(s.substr(i + 1));
    if (!only_blanks_from(s, close + 1)) return std::nullopt;
    return std::string(s.substr(i + 1, close - i - 1));
  }
  std::string_view rest = s.substr(i);
  if (rest.find(',') != std::string_view::npos) return std::nullopt;
  size_t end = rest.size();
  while (end > 0 && is_blank(rest[end - 1])) --end;
  return std::string(rest.substr(0, end));
}

}  // namespace whisker
