// The two answer grammars of the line input, against what must hold for any
// line: numbers are finite singles in their mark's range and agree with the
// C library's correctly rounded reading; blanks around an answer never change
// it; a text answer never carries a comma or blanks it should have lost.
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "services/answer_grammar.h"

namespace {

using whisker::NumberAnswer;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
  }
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool same(const NumberAnswer& a, const NumberAnswer& b) {
  return a.kind == b.kind && std::memcmp(&a.value, &b.value, sizeof(float)) == 0;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// A plain decimal answer: sign, digits with an optional point, an optional
// exponent; returns it in the C library's spelling, or "" when the answer
// has another shape. `mark` receives the type mark, if any.
std::string plain_decimal(std::string_view s, char& mark) {
  mark = 0;
  if (!s.empty() && (s.back() == '!' || s.back() == '#' || s.back() == '%' || s.back() == '&')) {
    mark = s.back();
    s.remove_suffix(1);
  }
  std::string out;
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) out += s[i++];
  size_t mantissa_digits = 0;
  while (i < s.size() && is_digit(s[i])) out += s[i++], ++mantissa_digits;
  if (i < s.size() && s[i] == '.') {
    out += s[i++];
    while (i < s.size() && is_digit(s[i])) out += s[i++], ++mantissa_digits;
  }
  if (mantissa_digits == 0) return "";
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D')) {
    out += 'e';
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) out += s[i++];
    size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) out += s[i++], ++exp_digits;
    if (exp_digits == 0) return "";
  }
  return i == s.size() ? out : "";
}

void check_number(std::string_view line) {
  const NumberAnswer a = whisker::parse_number_answer(line);
  check(a.kind == NumberAnswer::ok || a.kind == NumberAnswer::redo || a.kind == NumberAnswer::overflow,
        "number: known kind");
  if (a.kind == NumberAnswer::ok) {
    check(std::isfinite(a.value) && std::fabs(a.value) <= FLT_MAX, "number: ok values are finite singles");
    if (a.value == 0.0f) check(!std::signbit(a.value), "number: zero has no sign");
  } else {
    check(a.value == 0.0f, "number: a refused answer carries no value");
  }

  // Blanks before or after the answer are never part of it.
  for (const char* blanks : {" ", "\t", " \t  "}) {
    check(same(a, whisker::parse_number_answer(std::string(line) + blanks)), "number: trailing blanks change nothing");
    check(same(a, whisker::parse_number_answer(blanks + std::string(line))), "number: leading blanks change nothing");
  }

  const std::string_view t = trimmed(line);
  if (t.empty()) {
    check(a.kind == NumberAnswer::ok && a.value == 0.0f, "number: a blank answer is 0");
    return;
  }
  if (t.find(',') != std::string_view::npos || t.find(' ') != std::string_view::npos ||
      t.find('\t') != std::string_view::npos) {
    check(a.kind == NumberAnswer::redo, "number: a second item or inner blanks mean redo");
    return;
  }

  if (t.size() >= 2 && t[0] == '&') {
    if (a.kind != NumberAnswer::ok) return;
    const bool wide = t.back() == '&' && t.size() > 2;
    check(a.value == std::nearbyint(a.value), "number: &H/&O values are whole");
    if (wide)
      check(a.value >= -2147483648.0f && a.value <= 2147483648.0f, "number: &H..& within 32 bits");
    else
      check(a.value >= -32768.0f && a.value <= 32767.0f, "number: &H within 16 bits");
    return;
  }

  char mark = 0;
  const std::string c_form = plain_decimal(t, mark);
  if (c_form.empty()) {
    check(a.kind == NumberAnswer::redo, "number: anything but a number means redo");
    return;
  }
  errno = 0;
  const double d = std::strtod(c_form.c_str(), nullptr);
  if (mark == '%' || mark == '&') {
    const double hi = mark == '%' ? 32767.0 : 2147483647.0, lo = -hi - 1;
    // strtod's double is close enough to tell the range, not the halves.
    const double slack = std::fabs(d) * 1e-12 + 1e-9;
    if (a.kind == NumberAnswer::ok) {
      check(a.value == std::nearbyint(a.value), "number: % and & values are whole");
      check(a.value >= lo && a.value <= hi, "number: % and & values within their range");
      check(std::fabs(static_cast<double>(a.value) - d) <= 0.5 + slack || (mark == '&' && std::fabs(d) > 16777216.0),
            "number: % and & round to the nearest whole number");
    } else {
      check(a.kind == NumberAnswer::overflow, "number: a well-formed % or & answer is ok or overflow");
      check(d <= lo - 0.5 + slack || d >= hi + 0.5 - slack, "number: % and & overflow only out of range");
    }
    return;
  }
  errno = 0;
  const float f = std::strtof(c_form.c_str(), nullptr);
  if (std::isinf(f)) {
    check(a.kind == NumberAnswer::overflow, "number: beyond single precision is overflow");
  } else if (f == 0.0f || std::fpclassify(f) == FP_SUBNORMAL) {
    // Too small for a single: 0, or the same tiny value.
    check(a.kind == NumberAnswer::ok && (a.value == 0.0f || a.value == f), "number: a tiny value is 0 or itself");
  } else {
    check(a.kind == NumberAnswer::ok && a.value == f, "number: rounded once to the nearest single");
  }
}

void check_text(std::string_view line) {
  const std::optional<std::string> a = whisker::parse_text_answer(line);
  const std::string_view t = trimmed(line);
  const bool quoted = !t.empty() && t.front() == '"';
  const bool unterminated = quoted && t.find('"', 1) == std::string_view::npos;

  for (const char* blanks : {" ", "\t", " \t "}) {
    check(a == whisker::parse_text_answer(blanks + std::string(line)), "text: leading blanks change nothing");
    // An unterminated quote keeps the rest of the line as typed, blanks too.
    if (!unterminated)
      check(a == whisker::parse_text_answer(std::string(line) + blanks), "text: trailing blanks change nothing");
  }
  if (!a) {
    check(t.find(',') != std::string_view::npos || quoted, "text: asked again only for a second item");
    return;
  }
  check(line.find(*a) != std::string_view::npos, "text: the answer is part of the line");
  if (!quoted) {
    check(a->find(',') == std::string::npos, "text: no comma outside quotes");
    check(*a == t, "text: an unquoted answer is the line without its outer blanks");
  } else {
    check(a->find('"') == std::string::npos, "text: the quotes are removed");
    if (!unterminated) check(t.size() >= a->size() + 2, "text: a quoted answer lies between its quotes");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  check_number(line);
  check_text(line);
  return 0;
}
