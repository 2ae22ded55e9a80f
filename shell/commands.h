#pragma once
// The bundled command interpreter as a library: the built-in "type", the
// "more" filter, "|" between them and the DOS messages, on the byte streams
// of shell/streams.h. whisker-cmd's main and the in-process runner both call
// interpret(); there is one implementation of each command.
#include <string>
#include <string_view>
#include <vector>

#include "shell/streams.h"

namespace whisker {

// What a command line ended with: the last stage's outcome, which is also
// whisker-cmd's exit status.
enum class Outcome : int { done = 0, failed = 1, interrupted = 2 };

struct ScreenSize {
  int columns = 80;
  int lines = 25;
};

// COLUMNS and LINES as the show passes them (null when unset); anything
// missing or unreadable falls back to the 80 x 25 text screen, anything
// else is held to 2..1000.
ScreenSize screen_size_from(const char* columns, const char* lines);

// Everything a command line is run with. `input` is what a filter at the
// start of a pipe reads; `keys` is what "more" waits on, also when it is
// fed through a pipe, because that is where the show sends what the user
// types (whisker-cmd reads both from its standard input).
struct ShellIo {
  ByteSource& input;
  ByteSink& output;
  KeySource& keys;
  FileSystem& files;
  ScreenSize screen;
};

// What "more" shows on the last row while it waits for a key.
inline constexpr std::string_view more_prompt = "-- More --";

// Runs a command line (the text after "/C") to its end. The stages of a
// pipe run in this one thread: each stage writes straight into the next, so
// a stage that waits for a key holds up the stages before it, as a full
// pipe would, and a stage that has stopped reading stops them.
Outcome interpret(std::string_view command_line, const ShellIo& io);

// One command of a pipeline, already cut into blank-separated words.
using Words = std::vector<std::string>;

// Cuts a command line at each '|' and every part at blanks. An all-blank
// part gives an empty Words.
std::vector<Words> split_pipeline(std::string_view command_line);

}  // namespace whisker
