#pragma once
// Reading an answered line: the prompt and "? ", the echo, Backspace and
// Enter, and the re-prompt when the answer does not parse.
#include <string>
#include <string_view>

namespace whisker {

class Display;
class ShowKeys;

// The longest answer taken; keys beyond it are ignored.
inline constexpr size_t longest_answer = 255;

// The prompt and the echo go to `display` in its current colours; the keys
// come from `keys`, each asked for as a line waited for with `question`
// (what the screen shows of the question, see Wait), through a redo too:
// it is still the same question.
float read_number_answer(Display& display, ShowKeys& keys, std::string_view prompt, std::string_view question);
std::string read_text_answer(Display& display, ShowKeys& keys, std::string_view prompt, std::string_view question);

}  // namespace whisker
