#include "services/console.h"

#include <algorithm>

namespace whisker {

namespace {
// SGR colours run black, red, green, yellow, blue, magenta, cyan, white; the
// PC's indices put blue first.
constexpr int sgr_to_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
}  // namespace

Console::Console(TextGrid& display, std::function<void()> bell)
    : display_(display), bell_(std::move(bell)), parser_(*this) {}

TextFlow Console::flow() const { return {display_.text_rows(), false, wrap_}; }

// Bold red is 4 + 8 = 12. Under reverse the text takes the plain background colour, so bold has no
// effect there.
int Console::foreground() const {
  int fg = reverse_ ? back_ : colour_ + (bold_ ? 8 : 0);
  int bg = reverse_ ? colour_ : back_;
  // Comes after the reverse swap so that it matches what background() returns.
  if (conceal_) fg = bg;
  if (blink_ && display_.has_blink()) fg += 16;
  return fg;
}

// The table swaps blue and red, cyan and yellow: it is its own inverse.
int Console::sgr_colour(int pc) { return sgr_to_pc[pc & 7]; }

int Console::background() const { return reverse_ ? colour_ : back_; }

void Console::glyph(uint8_t code) { display_.write_char(code, foreground(), background(), flow()); }

std::size_t Console::glyphs(const uint8_t* codes, std::size_t size) {
  return display_.write_in_row(codes, size, foreground(), background());
}

void Console::carriage_return() { display_.place_cursor({display_.cursor().row, 1}); }

void Console::line_feed() { display_.line_feed(flow(), foreground(), background()); }

void Console::backspace() {
  const Cursor c = display_.cursor();
  // The cursor may stand one past the last column after a full row: on 80 columns, 81 goes back to
  // 80. Column 1 stays put; there is no step up to the previous row.
  if (c.column > 1) display_.place_cursor({c.row, std::min(c.column, display_.text_columns() + 1) - 1});
}

void Console::bell() {
  if (bell_) bell_();
}

void Console::tab() {
  // To the next multiple of 8, as the console driver expanded it: blanks.
  // With wrap off the last column is no stop of its own and the cursor
  // stays in it, so the blanks end there too.
  Cursor before;
  // Writes at least one blank, so a cursor already on a stop moves on: column 1 goes to 9, and 9
  // to 17.
  do {
    before = display_.cursor();
    glyph(' ');
  } while ((display_.cursor().column - 1) % 8 != 0 && display_.cursor() != before);
}

// Moves stop at the screen's edges and never scroll; row 0 becomes row 1.
void Console::move_to(int row, int column) {
  display_.place_cursor({std::clamp(row, 1, display_.text_rows()), std::clamp(column, 1, display_.text_columns())});
}

void Console::cursor_up(int n) { move_to(display_.cursor().row - n, display_.cursor().column); }
void Console::cursor_down(int n) { move_to(display_.cursor().row + n, display_.cursor().column); }
void Console::cursor_forward(int n) { move_to(display_.cursor().row, display_.cursor().column + n); }
void Console::cursor_back(int n) { move_to(display_.cursor().row, display_.cursor().column - n); }
void Console::cursor_position(int row, int column) { move_to(row, column); }

void Console::save_cursor() { saved_ = display_.cursor(); }

// Clamped again, as the grid's size may have changed since the save.
void Console::restore_cursor() { move_to(saved_.row, saved_.column); }

void Console::erase_display() {
  display_.blank_screen(foreground(), background());
  display_.place_cursor({1, 1});
}

// Blanks from the cursor's own cell through the last column.
void Console::erase_line() {
  const Cursor c = display_.cursor();
  display_.blank_cells(c.row, c.column, display_.text_columns(), foreground(), background());
}

// Takes one code per call and ignores codes not listed. Bold is kept apart from the colour, so 1
// then 31 gives the same result as 31 then 1. Only code 0 switches bold, blink, reverse or conceal
// off again.
void Console::set_attribute(int code) {
  if (code == 0) {
    colour_ = 7;
    back_ = 0;
    bold_ = blink_ = reverse_ = conceal_ = false;
  } else if (code == 1) {
    bold_ = true;
  } else if (code == 5) {
    blink_ = true;
  } else if (code == 7) {
    reverse_ = true;
  } else if (code == 8) {
    conceal_ = true;
  } else if (code >= 30 && code <= 37) {
    colour_ = sgr_to_pc[code - 30];
  } else if (code >= 40 && code <= 47) {
    back_ = sgr_to_pc[code - 40];
  }
}

void Console::set_wrap(bool on) { wrap_ = on; }

}  // namespace whisker
