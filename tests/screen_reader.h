#pragma once
// Reads the picture back as a person would: which character stands in a text
// cell and in which colour. Graphics cells are matched pixel for pixel
// against the glyphs of the mode's cell height, so a test can say "row 15
// holds Whisker #20 from column 1 in colour 9" without knowing how the
// display paints.
#include <cstdint>
#include <ostream>
#include <string>

#include "host/headless_host.h"
#include "host/png_io.h"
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

// What one cell shows: the character (printable ASCII preferred when several
// codes fit, so a blank cell reads as ' '; '?' when none fits) and its
// foreground colour (-1 for a blank cell or no match).
struct CellReading {
  char character = '?';
  int colour = -1;
};

CellReading read_cell(const CellGrid& grid, int row, int column);

// `length` cells from (row, column), 1-based, on `page` of the display. The
// text mode reads its cells directly.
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
