#pragma once
// Reads the picture back as a person would: which character stands in a text
// cell and in which colour. Graphics cells are matched pixel for pixel
// against the glyphs of the mode's cell height, so a test can say "row 15
// holds Whisker #20 from column 1 in colour 9" without knowing how the
// display paints.
#include <cstdint>
#include <ostream>
#include <string>

#include "host/recorder/recorder.h"
#include "host/files/png_io.h"
#include "services/display.h"

namespace whisker {

// Readable failures for the display's small value types.
inline void PrintTo(const Cursor& c, std::ostream* os) { *os << c.row << ':' << c.column; }
inline void PrintTo(const TextCell& c, std::ostream* os) {
  *os << "'" << static_cast<char>(c.character) << "' " << int{c.foreground} << " on " << int{c.background};
}

}  // namespace whisker

namespace whisker::testing {

// Indexed pixels cut into 8-pixel-wide cells of `cell_height` rows.
struct CellGrid {
  int width = 0, height = 0;
  const uint8_t* pixels = nullptr;
  int cell_height = 16;
};

// What one cell shows: the code of the glyph that fits (printable ASCII
// preferred when several do, so a blank cell reads as ' ' and a full block as
// 219 only when it is one; -1 when none fits) and the two colours it was
// painted in (the foreground is -1 for a blank glyph; both are -1 for no
// match). `on_black` asks for a glyph drawn on colour 0 only.
struct CellReading {
  int character = -1;
  int foreground = -1;
  int background = -1;
};

CellReading read_cell(const CellGrid& grid, int row, int column, bool on_black = false);

// A cell of `page` (the active page by default). The text mode's cells are
// read as they are held, colours and all.
CellReading read_cell(const Display& display, int row, int column, int page = -1);

// Columns from..to of a row as text, a cell that fits no glyph read as 0x01
// so that it never equals ordinary text; `to` of -1: the last column.
std::string read_row(const Display& display, int row, int from = 1, int to = -1);
std::string read_row(const CellGrid& grid, int row, int from, int to);

std::string trim_right(std::string s);

// `length` cells from (row, column), 1-based, on `page` of the display, a
// cell that fits no glyph read as '?'. The text mode reads its cells directly.
std::string text_at(const Display& display, int page, int row, int column, int length);
int colour_at(const Display& display, int page, int row, int column);

// A picture taken from the visual page (its mode gives the cell height; the
// text mode is pictured in 8x16 cells).
std::string text_at(const Picture& picture, int row, int column, int length);
int colour_at(const Picture& picture, int row, int column);

// A picture read from a PNG, with the cell height of its mode.
std::string text_at(const IndexedPicture& picture, int cell_height, int row, int column, int length);
int colour_at(const IndexedPicture& picture, int cell_height, int row, int column);

// The cell height a picture of this mode number is drawn with.
int cell_height_of_mode(int mode);

}  // namespace whisker::testing
