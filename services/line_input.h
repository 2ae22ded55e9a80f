#pragma once
// Reading an answered line: the prompt and "? ", the echo, Backspace and
// Enter, and the re-prompt when the answer does not parse.
#include <string>
#include <string_view>

namespace whisker {

class Services;

// The longest answer taken; keys beyond it are ignored.
inline constexpr size_t longest_answer = 255;

float read_number_answer(Services& s, std::string_view prompt);
std::string read_text_answer(Services& s, std::string_view prompt);

}  // namespace whisker
