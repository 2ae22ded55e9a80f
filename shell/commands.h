#pragma once
// The interpreter's commands: the built-in "type" and the "more" filter, and
// how a command line is cut into them.
#include <string>
#include <string_view>
#include <vector>

#include "services/ansi_parser.h"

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

// Counts screen rows the way the old DOS "more" did, so that it stops just
// before a screenful would scroll out of sight. The column may stand at
// `columns` (the row is full, the next character starts a new row), as on
// the show's console, so a row that exactly fills the width and then ends
// takes one row, not two.
class PageCounter : private AnsiTarget {
 public:
  PageCounter(int columns, int rows_per_page);

  // True when `byte` would land on a row beyond the current page.
  bool page_full_before(unsigned char byte) const;
  void advance(unsigned char byte);
  void start_new_page();

 private:
  void advance_column(int n);
  void glyph(uint8_t code) override;
  void carriage_return() override;
  void line_feed() override;
  void backspace() override;
  void bell() override {}
  void tab() override;
  // Moves and erasures can put the cursor anywhere: the count goes on.
  void cursor_up(int) override {}
  void cursor_down(int) override {}
  void cursor_forward(int) override {}
  void cursor_back(int) override {}
  void cursor_position(int, int) override {}
  void save_cursor() override {}
  void restore_cursor() override {}
  void erase_display() override {}
  void erase_line() override {}
  void set_attribute(int) override {}
  void set_wrap(bool on) override;

  int columns_;
  int rows_per_page_;
  int rows_done_ = 0;
  int column_ = 0;
  bool wrap_ = true;
  AnsiParser parser_;
};

}  // namespace whisker
