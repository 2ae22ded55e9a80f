#pragma once
// Decimal text to the nearest single, ties to even, as std::from_chars does
// for float. Ours because not every standard library we build with has the
// floating-point from_chars; one implementation everywhere means the window,
// the recorder and the browser round every answer alike.
//
// Reads [-]digits[.digits][(e|E)[+|-]digits] (at least one mantissa digit)
// from [first, last). On success value is set and ec is errc(); a value too
// large for a single, or one that rounds to zero from a non-zero input, gives
// errc::result_out_of_range and leaves value alone; no number at all gives
// errc::invalid_argument with ptr == first.
#include <charconv>
#include <system_error>

namespace whisker {

std::from_chars_result decimal_to_float(const char* first, const char* last, float& value);

}  // namespace whisker
