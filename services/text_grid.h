#pragma once
// The one set of rules for where text goes on a grid of character cells:
// the cursor, the pending column, wrapping, line ends, line feeds and
// scrolling. The display paints and charges through them; the pager of the
// bundled interpreter keeps its model of the screen through them, so the
// two can never disagree about where a byte lands.
#include <cstddef>
#include <cstdint>

namespace whisker {

struct Cursor {
  int row = 1;
  int column = 1;  // columns + 1 is the pending column
  bool operator==(const Cursor&) const = default;
};

// How text runs on: print_text wraps through a pending column inside rows
// 1 to R-1; the console of a child program moves to the next row at once and
// uses the whole screen.
struct TextFlow {
  int bottom_row;      // last row of the scrolling area
  bool pending_column; // true: stop past the last column until the next char
  bool wrap = true;    // false: the last column is overwritten (console =7l)
};

class TextGrid {
 public:
  virtual ~TextGrid() = default;

  virtual int text_columns() const = 0;
  virtual int text_rows() const = 0;
  virtual Cursor cursor() const = 0;
  // Place the cursor without checks (the caller keeps it in range).
  virtual void place_cursor(Cursor c) = 0;
  // Whether the grid has the blink attribute (colours 16-31): the text mode.
  virtual bool has_blink() const = 0;

  // A character at the cursor, which then moves on by the flow's rules.
  void write_char(uint8_t ch, int foreground, int background, const TextFlow& flow);
  // To column 1 of the next row; on the flow's bottom row the area scrolls.
  void line_end(const TextFlow& flow, int fill_foreground, int fill_background);
  // As many of `codes` as fit before the last column of the cursor's row,
  // written as write_char would write them one by one (none of them can
  // wrap or scroll, so the flow does not matter); the count written, 0 when
  // the cursor is at or past the last column or the grid refuses the run.
  // Text is mostly such runs: one call for a run, not one per character.
  std::size_t write_in_row(const uint8_t* codes, std::size_t size, int foreground, int background);
  // Down one row keeping the column; on the flow's bottom row the area scrolls.
  void line_feed(const TextFlow& flow, int fill_foreground, int fill_background);
  // Blank columns from..to of a row (the console's erase); the cursor stays.
  virtual void blank_cells(int row, int from_column, int to_column, int foreground, int background);
  // Every cell of the grid blank (the console's erase of the whole screen).
  virtual void blank_screen(int foreground, int background);

  // One character into a cell without moving the cursor.
  virtual void put_cell(int row, int column, uint8_t ch, int foreground, int background) = 0;
  // `size` characters into consecutive cells of one row, without moving
  // the cursor; false (and nothing written) when the grid refuses them.
  virtual bool put_cells(int row, int column, const uint8_t* codes, std::size_t size, int foreground,
                         int background);

 protected:
  // Rows 1..bottom_row move up one; the bottom row is filled with blanks.
  virtual void scroll_up(int bottom_row, int fill_foreground, int fill_background) = 0;
  // The foreground a row that a wrapping character scrolls in is filled with.
  virtual int wrap_fill_foreground() const = 0;
};

}  // namespace whisker
