#pragma once
// What "more" knows of the screen it writes to. The bytes go through the
// console's own escape reader and its cursor, wrap and scroll rules (the
// same code the show's console draws with), on a grid that keeps, for each
// row, only whether text has been written into it or it has come onto the
// screen since the user last saw it at a prompt. Erasing part of a row
// leaves nothing new to see.
#include <cstdint>
#include <string_view>
#include <vector>

#include "services/console.h"
#include "services/text_grid.h"

namespace whisker {

class PageModel : private TextGrid {
 public:
  // The screen is `columns` x `rows`; its last row is where the prompt goes.
  PageModel(int columns, int rows);

  // False when the byte would take a row the user has not seen off the
  // screen: scroll it off the top, clear it, or write into the prompt's row
  // while the top row (which the prompt's line end will scroll away) is
  // still unseen. The model is then as it was before the byte, or before
  // the escape sequence the byte ends, which is to be read again whole
  // after the prompt.
  //
  // A byte after a lone ESC first draws the ESC as a glyph and then acts
  // itself: two steps, each of which may stop. When only the byte's own
  // step stops, the ESC stays drawn, the model is as it was just before the
  // byte, and split_at_escape() is true: the prompt goes between them (its
  // cursor position draws the ESC the console still holds) and the byte is
  // read again alone.
  bool feed(uint8_t byte);
  // The same, never stopping on the first step: the first byte or sequence
  // after a prompt goes on whatever it does, so every prompt is followed by
  // progress. A byte after a lone ESC may still stop on its own step, the
  // ESC's glyph being the progress.
  bool feed_after_prompt(uint8_t byte);
  // The same for a run at the front of `bytes`: plain glyphs inside a row,
  // or a sequence's digits and separators, as many as can go in one step,
  // which never fills the screen (the count taken; 0 leaves the rest to
  // feed, byte by byte).
  std::size_t feed_run(const uint8_t* bytes, std::size_t size);
  // Bytes the pager writes itself (the prompt): never a reason to stop.
  void feed_own(std::string_view bytes);
  // The user has seen the whole screen.
  void all_seen();

  // Whether anything fed since the last call wrote into a cell (erasing
  // included), scrolled or cleared the screen; the flag is cleared.
  bool take_touched() {
    const bool t = touched_;
    touched_ = false;
    return t;
  }
  // Puts the cursor back where it was before bytes that only moved it or
  // set colours or modes, which are then read again (see More).
  void return_cursor(Cursor c) { cursor_ = c; }

  // The attributes the fed escape sequences left set.
  Console::Attributes attributes() const { return console_.attributes(); }
  // The backgrounds the last row (the prompt's) shows, column by column:
  // what the line end or wrap that brought it filled it with, and what was
  // erased or written on it since.
  const std::vector<uint8_t>& bottom_backgrounds() const { return bottom_bg_; }

  bool in_sequence() const { return console_.in_sequence(); }
  // The last byte fed was an ESC that ended an unfinished sequence and
  // began a new one: the new sequence starts at it, and the console it is
  // written to still holds the old ESC, which it draws at its next byte.
  bool restarted_sequence() const { return restarted_; }
  // The last byte fed stopped after drawing the lone ESC before it (see feed).
  bool split_at_escape() const { return split_; }
  Cursor cursor() const override { return cursor_; }
  int text_rows() const override { return rows_; }
  int text_columns() const override { return columns_; }

 private:
  void place_cursor(Cursor c) override { cursor_ = c; }
  bool has_blink() const override { return true; }
  void put_cell(int row, int column, uint8_t ch, int foreground, int background) override;
  bool put_cells(int row, int column, const uint8_t* codes, std::size_t size, int foreground,
                 int background) override;
  // One step of a byte: false, and the model back at unit_start_ with no
  // sequence open, when it would take an unseen row off the screen.
  template <typename Write>
  bool step(Write write);
  bool takes_row(int row) const { return !(checking_ && row == rows_ && unseen_.front()); }
  void scroll_up(int bottom_row, int fill_foreground, int fill_background) override;
  void blank_screen(int foreground, int background) override;
  // Erasing part of a row leaves nothing new to see, but it writes.
  void blank_cells(int row, int from_column, int to_column, int foreground, int background) override;
  // The last row's backgrounds change; the first change in a step keeps
  // them as they were, for the step to go back to.
  void keep_bottom();
  void paint_bottom(int from_column, int to_column, int background);
  int wrap_fill_foreground() const override { return 7; }

  int columns_, rows_;
  Cursor cursor_{};
  std::vector<uint8_t> unseen_;  // per row, top first
  bool checking_ = true;
  bool full_ = false;
  bool restarted_ = false;
  bool split_ = false;
  bool touched_ = false;
  Cursor unit_start_{};  // the cursor before the current byte or sequence
  std::vector<uint8_t> bottom_bg_;  // the last row's background, per column
  std::vector<uint8_t> bottom_kept_;
  bool bottom_changed_ = false;  // in the current step
  Console console_;
};

}  // namespace whisker
