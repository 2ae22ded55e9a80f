#pragma once
// The interpreter's commands: the built-in "type" and the "more" filter, and
// how a command line is cut into them.
#include <string>
#include <string_view>
#include <vector>


namespace whisker {

// What a stage ended with; the last stage's outcome is the exit status.
enum class Outcome : int { done = 0, failed = 1, interrupted = 2 };

// The descriptors a stage works on. `keys` is always the interpreter's own
// standard input, also for a filter fed through a pipe, because that is
// where the show sends what the user types.
struct StageIo {
  int input;
  int output;
  int keys;
};

struct ScreenSize {
  int columns = 80;
  int lines = 25;
};

// COLUMNS and LINES as the show passes them; anything missing or unreadable
// falls back to the 80 x 25 text screen.
ScreenSize screen_size_from_environment();

// One command of a pipeline, already cut into blank-separated words.
using Words = std::vector<std::string>;

// Cuts a command line at each '|' and every part at blanks. An all-blank
// part gives an empty Words.
std::vector<Words> split_pipeline(std::string_view command_line);

// Runs one command. Unknown names get the DOS message.
Outcome run_stage(const Words& words, const StageIo& io, const ScreenSize& screen);

}  // namespace whisker
