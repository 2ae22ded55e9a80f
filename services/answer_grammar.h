#pragma once
// What an answered line means to the two line-input operations. Pure
// functions over the line as typed (code page 437 bytes, Enter not
// included), so the grammar can be tested without a keyboard or a screen.
#include <optional>
#include <string>
#include <string_view>

namespace whisker {

struct NumberAnswer {
  enum Kind { ok, redo, overflow } kind = ok;
  float value = 0.0f;
};

// The answer to input_number.
//
// Accepted, after leading spaces and tabs:
//   [+|-] digits [. [digits]] | [+|-] . digits      at least one digit
//   then optionally  (E|e|D|d) [+|-] digits        digits are required
//   &H hexdigits | &O octaldigits                   letter either case, no sign
// each optionally followed directly by one type mark ! # % &, and then only
// spaces and tabs. An empty or all-blank answer is 0.
//
// redo: anything else -- a lone sign or point, a sign before "&H", blanks
// inside the number ("12 34"), letters after it, an exponent letter without
// digits, a comma and a further item (also a bare trailing comma).
// A malformed answer is redo even when its number part would overflow.
//
// overflow:
//   - a plain, "!" or "#" number whose value rounds beyond single precision
//     (the result is always a single, so "#" buys no extra range);
//   - "%": the value rounded half to even lies outside -32768..32767;
//   - "&": the same, outside the 32-bit range;
//   - "&H"/"&O" with more than 16 significant bits (32 with the "&" mark).
//
// Values: the decimal text is rounded once, directly to the nearest single
// (no detour through double). A value too small for a single is 0. With "%"
// and "&" the exact decimal value is rounded half to even to a whole number
// first (2.5% -> 2, 3.5% -> 4, 2.5000001% -> 3). "&H"/"&O" digits are read as
// a 16-bit two's-complement integer (&HFFFF -> -1, &H8000 -> -32768, &HFF ->
// 255), or 32-bit with the "&" mark (&HFFFF& -> 65535). Zero has no sign.
NumberAnswer parse_number_answer(std::string_view line);

// The answer to input_text, or nullopt when the answer must be asked again.
//
// After leading spaces and tabs: a double quote starts a quoted text that
// runs to the next double quote (an unterminated quote takes the rest of the
// line, kept as typed); only spaces and tabs may follow the closing quote.
// Otherwise the text runs to the end of the line without trailing spaces and
// tabs; a comma anywhere in it means a second item and gives nullopt, even
// when nothing follows the comma. An empty answer is "".
std::optional<std::string> parse_text_answer(std::string_view line);

}  // namespace whisker
