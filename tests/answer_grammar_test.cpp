/*
 * Runs tables of typed lines through parse_number_answer and parse_text_answer and compares each
 * result with the one listed beside the line. A number result is a kind (ok, redo or overflow)
 * plus a single that counts only when the kind is ok. The number suites share one test body, so a
 * new rule needs only new rows. A text result is an optional string that holds nothing when the
 * line is refused.
 */
#include "services/answer_grammar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

namespace whisker {
namespace {

struct NumberCase {
  const char* line;
  NumberAnswer::Kind kind;
  float value;  // only looked at when kind is ok
};

// gtest finds this through the parameter's namespace and prints the typed line for a failing case
// instead of the struct's raw bytes.
std::ostream& operator<<(std::ostream& os, const NumberCase& c) { return os << '"' << c.line << '"'; }

class NumberAnswerTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberAnswerTest, Parses) {
  const NumberCase& c = GetParam();
  NumberAnswer a = parse_number_answer(c.line);
  EXPECT_EQ(a.kind, c.kind);
  // Comparing bytes also tells -0 from +0, which == would not: "-0" and "-1E-60" list 0.0f, so a
  // negative zero fails them.
  if (c.kind == NumberAnswer::ok) {
    // Bit for bit: the value must be the correctly rounded single.
    EXPECT_EQ(std::memcmp(&a.value, &c.value, sizeof(float)), 0) << a.value << " vs " << c.value;
  }
}

constexpr auto ok = NumberAnswer::ok;
constexpr auto redo = NumberAnswer::redo;
constexpr auto overflow = NumberAnswer::overflow;

// A blank line counts as 0. D marks an exponent just as E does, and a zero mantissa stays 0
// whatever the exponent. A value too small for a single, such as 1E-60, becomes 0.
INSTANTIATE_TEST_SUITE_P(
    Plain, NumberAnswerTest,
    ::testing::Values(NumberCase{"", ok, 0.0f}, NumberCase{"   \t ", ok, 0.0f},
                      NumberCase{"7", ok, 7.0f}, NumberCase{"  7  ", ok, 7.0f},
                      NumberCase{"\t2\t", ok, 2.0f}, NumberCase{"-.5", ok, -0.5f},
                      NumberCase{"+12.25", ok, 12.25f}, NumberCase{"5.", ok, 5.0f},
                      NumberCase{"007", ok, 7.0f}, NumberCase{"-0", ok, 0.0f},
                      NumberCase{"1D3", ok, 1000.0f}, NumberCase{"1d-2", ok, 0.01f},
                      NumberCase{"2.5E+1", ok, 25.0f}, NumberCase{"1e0", ok, 1.0f},
                      NumberCase{"0.001E3", ok, 1.0f}, NumberCase{"0E99999999999", ok, 0.0f},
                      NumberCase{"1E-60", ok, 0.0f}, NumberCase{"-1E-60", ok, 0.0f},
                      NumberCase{"0.1", ok, 0.1f}, NumberCase{"3.4028234E38", ok, 3.4028234e38f},
                      // Just above the midpoint 1 + 2^-24: rounded once it goes
                      // up; a detour through double lands on the midpoint and
                      // then ties down to 1.
                      NumberCase{"1.000000059604644775390625000001", ok, 1.00000012f},
                      NumberCase{"1.0000000596046447753906249999", ok, 1.0f}));

// % rounds ties to even (2.5 gives 2, 3.5 gives 4) and checks the 16-bit range after rounding:
// -32768.5 passes as -32768, 32767.5 overflows. & has the 32-bit range. The single nearest to
// 2.5000001 is 2.5, yet 3 is wanted, so rounding must start from the typed digits.
INSTANTIATE_TEST_SUITE_P(
    Marks, NumberAnswerTest,
    ::testing::Values(NumberCase{"2.5#", ok, 2.5f}, NumberCase{"2.5!", ok, 2.5f},
                      NumberCase{"7% ", ok, 7.0f}, NumberCase{"2.5%", ok, 2.0f},
                      NumberCase{"3.5%", ok, 4.0f}, NumberCase{"-2.5%", ok, -2.0f},
                      NumberCase{"0.5%", ok, 0.0f}, NumberCase{"2.5000001%", ok, 3.0f},
                      NumberCase{"1.5E1%", ok, 15.0f}, NumberCase{"32767%", ok, 32767.0f},
                      NumberCase{"-32768%", ok, -32768.0f}, NumberCase{"-32768.5%", ok, -32768.0f},
                      NumberCase{"32767.5%", overflow, 0}, NumberCase{"32768%", overflow, 0},
                      NumberCase{"1E40%", overflow, 0}, NumberCase{"40000&", ok, 40000.0f},
                      NumberCase{"-2147483648&", ok, -2147483648.0f},
                      NumberCase{"2147483648&", overflow, 0}, NumberCase{"1E40#", overflow, 0},
                      NumberCase{"7 %", redo, 0}, NumberCase{"7%%", redo, 0}));

// Without & the digits are a 16-bit pattern read as signed, so &HFFFF is -1; with & the pattern
// has 32 bits and the same digits give 65535. Leading zeros do not count towards the width. A
// sign, a missing digit or an 8 in octal gives redo.
INSTANTIATE_TEST_SUITE_P(
    HexAndOctal, NumberAnswerTest,
    ::testing::Values(NumberCase{"&HFF", ok, 255.0f}, NumberCase{"&hff", ok, 255.0f},
                      NumberCase{" &O17 ", ok, 15.0f}, NumberCase{"&o17", ok, 15.0f},
                      NumberCase{"&HFFFF", ok, -1.0f}, NumberCase{"&H8000", ok, -32768.0f},
                      NumberCase{"&H7FFF", ok, 32767.0f}, NumberCase{"&H0000000FF", ok, 255.0f},
                      NumberCase{"&O177777", ok, -1.0f}, NumberCase{"&HFF%", ok, 255.0f},
                      NumberCase{"&HFFFF&", ok, 65535.0f}, NumberCase{"&HFFFFFFFF&", ok, -1.0f},
                      NumberCase{"&H10000", overflow, 0}, NumberCase{"&O200000", overflow, 0},
                      NumberCase{"&H100000000&", overflow, 0},
                      NumberCase{"&HFFFFFFFFFFFFFFFFFFFF", overflow, 0}, NumberCase{"&H", redo, 0},
                      NumberCase{"&", redo, 0}, NumberCase{"&X1", redo, 0},
                      NumberCase{"&17", redo, 0}, NumberCase{"&O18", redo, 0},
                      NumberCase{"&HFG", redo, 0}, NumberCase{"-&HFF", redo, 0}));

// The whole line must be one number: a comma, an inner blank, a bare sign or point, or an exponent
// without digits gives redo.
INSTANTIATE_TEST_SUITE_P(
    Refused, NumberAnswerTest,
    ::testing::Values(NumberCase{"12abc", redo, 0}, NumberCase{"abc", redo, 0},
                      NumberCase{"1,2", redo, 0}, NumberCase{"1, 2", redo, 0},
                      NumberCase{"7,", redo, 0}, NumberCase{",", redo, 0},
                      NumberCase{"12 34", redo, 0}, NumberCase{"-", redo, 0},
                      NumberCase{"+", redo, 0}, NumberCase{".", redo, 0},
                      NumberCase{"-.", redo, 0}, NumberCase{"- 5", redo, 0},
                      NumberCase{"1E", redo, 0}, NumberCase{"1E+", redo, 0},
                      NumberCase{"E5", redo, 0}, NumberCase{"1.2.3", redo, 0},
                      NumberCase{"--1", redo, 0}, NumberCase{"\"7\"", redo, 0},
                      NumberCase{"7\r", redo, 0},
                      // Malformed wins over too large.
                      NumberCase{"1E40x", redo, 0}));

// The 39-digit row lies exactly halfway between the largest single and 2^128, and the tie goes up,
// out of range. The last row is 1E39: its size depends on mantissa and exponent together.
INSTANTIATE_TEST_SUITE_P(
    TooLarge, NumberAnswerTest,
    ::testing::Values(NumberCase{"1E40", overflow, 0}, NumberCase{"-1E40", overflow, 0},
                      NumberCase{"1D39", overflow, 0},
                      // Below the largest single before rounding, beyond it after.
                      NumberCase{"3.4028236E38", overflow, 0},
                      NumberCase{"340282356779733661637539395458142568448", overflow, 0},
                      NumberCase{"1E99999999999999999999", overflow, 0},
                      NumberCase{"0.00000000001E50", overflow, 0}));

TEST(NumberAnswer, LongestLineOfDigits) {
  // Digit count alone decides nothing: 255 nines overflow, while a point with 254 zeros is 0 and
  // 250 leading zeros before a 1 leave 1.
  std::string line(255, '9');
  EXPECT_EQ(parse_number_answer(line).kind, NumberAnswer::overflow);
  std::string small = "." + std::string(254, '0');
  EXPECT_EQ(parse_number_answer(small).kind, NumberAnswer::ok);
  EXPECT_EQ(parse_number_answer(small).value, 0.0f);
  std::string one = std::string(250, '0') + "1";
  EXPECT_EQ(parse_number_answer(one).value, 1.0f);
}

struct TextCase {
  const char* line;
  // nullopt stands for a refused line, which differs from "", an accepted empty answer.
  std::optional<std::string> text;
};

std::ostream& operator<<(std::ostream& os, const TextCase& c) { return os << '"' << c.line << '"'; }

class TextAnswerTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextAnswerTest, Parses) { EXPECT_EQ(parse_text_answer(GetParam().line), GetParam().text); }

// Unquoted text loses its outer blanks and may not hold a comma; a quote inside it is an ordinary
// character. A leading quote keeps blanks and commas up to the closing quote, or to the end of the
// line if none comes. After the closing quote only blanks may follow.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextAnswerTest,
    ::testing::Values(TextCase{"", ""}, TextCase{"  \t", ""}, TextCase{" n ", "n"},
                      TextCase{"s", "s"}, TextCase{"two words  \t", "two words"},
                      TextCase{"\t lead", "lead"}, TextCase{"a\"b", "a\"b"},
                      TextCase{"two, words", std::nullopt}, TextCase{"one,", std::nullopt},
                      TextCase{",", std::nullopt},
                      TextCase{"\"one, two\"", "one, two"},
                      TextCase{"  \" padded \"  ", " padded "}, TextCase{"\"\"", ""},
                      TextCase{"\"open, ended ", "open, ended "},
                      TextCase{"\"a\"b", std::nullopt}, TextCase{"\"a\",b", std::nullopt},
                      TextCase{"\"a\" \"b\"", std::nullopt},
                      TextCase{"\xB0\xDB", "\xB0\xDB"}));

}  // namespace
}  // namespace whisker
