/*
 * Works out where characters, line ends and blanks land on a cell grid, while the subclass holds
 * the cells and the cursor. The writing and line-moving methods read cursor(), compute the next
 * position and hand it back through place_cursor(). A wrapping write_char() goes through
 * line_end(), so wrapped text and explicit line ends scroll alike.
 */
#include "services/text_grid.h"

#include <algorithm>

namespace whisker {

void TextGrid::write_char(uint8_t ch, int foreground, int background, const TextFlow& flow) {
  const int columns = text_columns();
  Cursor c = cursor();
  if (c.column > columns) {
    if (flow.wrap) {
      line_end(flow, wrap_fill_foreground(), background);
      c = cursor();
    } else {
      c.column = columns;
    }
  }
  put_cell(c.row, c.column, ch, foreground, background);
  ++c.column;
  // Stored before the wrap below, because line_end() reads the row back from cursor().
  place_cursor(c);
  if (c.column > columns && !flow.pending_column) {
    if (flow.wrap)
      line_end(flow, wrap_fill_foreground(), background);
    else
      place_cursor({c.row, columns});
  }
}

std::size_t TextGrid::write_in_row(const uint8_t* codes, std::size_t size, int foreground, int background) {
  const Cursor c = cursor();
  // Leaves out the last column, where wrapping is decided: with 80 columns and the cursor at 78,
  // room is 2 and the cursor ends at 80.
  const int room = text_columns() - c.column;
  if (room <= 0 || size == 0) return 0;
  const std::size_t n = std::min(size, static_cast<std::size_t>(room));
  if (!put_cells(c.row, c.column, codes, n, foreground, background)) return 0;
  place_cursor({c.row, c.column + static_cast<int>(n)});
  return n;
}

bool TextGrid::put_cells(int row, int column, const uint8_t* codes, std::size_t size, int foreground,
                         int background) {
  for (std::size_t i = 0; i < size; ++i) put_cell(row, column + static_cast<int>(i), codes[i], foreground, background);
  return true;
}

void TextGrid::line_end(const TextFlow& flow, int fill_foreground, int fill_background) {
  const Cursor c = cursor();
  // A cursor already below the scrolling area also scrolls it, and is pulled back up to
  // bottom_row.
  if (c.row >= flow.bottom_row) {
    scroll_up(flow.bottom_row, fill_foreground, fill_background);
    place_cursor({flow.bottom_row, 1});
  } else {
    place_cursor({c.row + 1, 1});
  }
}

void TextGrid::line_feed(const TextFlow& flow, int fill_foreground, int fill_background) {
  const Cursor c = cursor();
  if (c.row >= flow.bottom_row) {
    scroll_up(flow.bottom_row, fill_foreground, fill_background);
    place_cursor({flow.bottom_row, c.column});
  } else {
    place_cursor({c.row + 1, c.column});
  }
}

void TextGrid::blank_cells(int row, int from_column, int to_column, int foreground, int background) {
  // Columns are clamped but the row is not; a range that ends up reversed blanks nothing.
  from_column = std::max(from_column, 1);
  to_column = std::min(to_column, text_columns());
  for (int c = from_column; c <= to_column; ++c) put_cell(row, c, ' ', foreground, background);
}

void TextGrid::blank_screen(int foreground, int background) {
  for (int r = 1; r <= text_rows(); ++r) blank_cells(r, 1, text_columns(), foreground, background);
}

}  // namespace whisker
