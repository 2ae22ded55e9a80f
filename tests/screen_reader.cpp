/*
 * Turns painted pixels back into characters by comparing a cell with the font's glyphs until one
 * fits. The pixel readers all end in the CellGrid form of read_cell, which hands candidate codes
 * to matches; pictures and graphics pages are wrapped as a CellGrid first. A grid only borrows its
 * pixels, so their source must outlive the read. In text mode a display's stored cells are read
 * instead, with no matching.
 */
#include "tests/screen_reader.h"

#include "services/font.h"

namespace whisker::testing {

namespace {

// Does the cell show glyph `code`? Gives the colours it is painted in: the
// foreground stays -1 for a glyph with no pixel set.
bool matches(const CellGrid& g, int x0, int y0, uint8_t code, bool on_black, CellReading& out) {
  const uint8_t* rows = font::glyph(g.cell_height, code);
  // -1 means the colour is not known yet: the first pixel of each kind sets it and later ones must
  // equal it. With on_black the background starts as 0, so any other background colour fails.
  int f = -1, b = on_black ? 0 : -1;
  for (int y = 0; y < g.cell_height; ++y) {
    // One byte per pixel, rows end to end: row 2, column 3 of a 640-wide grid with 16-high cells
    // has x0 = 16 and y0 = 16, so it starts at 16 * 640 + 16 = 10256.
    const uint8_t* p = g.pixels + static_cast<size_t>((y0 + y) * g.width + x0);
    for (int x = 0; x < 8; ++x) {
      // The highest bit is the leftmost pixel: a glyph byte of 0xC0 makes x = 0 and 1 foreground
      // and the other six background.
      int& want = (rows[y] & (0x80 >> x)) ? f : b;
      if (want < 0)
        want = p[x];
      else if (want != p[x])
        return false;
    }
  }
  out = {code, f, b};
  return true;
}

CellGrid grid_of(const Picture& p) { return {p.width, p.height, p.pixels.data(), cell_height_of_mode(p.mode)}; }

CellGrid grid_of(const IndexedPicture& p, int cell_height) {
  return {p.width, p.height, p.pixels.data(), cell_height};
}

std::string read_text(const CellGrid& g, int row, int column, int length) {
  std::string out;
  for (int i = 0; i < length; ++i) {
    const int code = read_cell(g, row, column + i).character;
    out += code < 0 ? '?' : static_cast<char>(code);
  }
  return out;
}

bool blank_glyph(int height, uint8_t code) {
  const uint8_t* rows = font::glyph(height, code);
  for (int y = 0; y < height; ++y)
    if (rows[y]) return false;
  return true;
}

}  // namespace

int cell_height_of_mode(int mode) {
  const ModeInfo* m = find_mode(mode);
  return m ? m->cell_height : 16;
}

CellReading read_cell(const CellGrid& g, int row, int column, bool on_black) {
  const int x0 = (column - 1) * 8, y0 = (row - 1) * g.cell_height;
  // A cell must lie wholly inside the grid: at width 640, column 80 ends at 632 + 8 = 640 and is
  // read, while column 81 gives the no-match reading.
  if (row < 1 || column < 1 || x0 + 8 > g.width || y0 + g.cell_height > g.height) return {};
  // Printable ASCII first, then the rest of the code page.
  CellReading out;
  // Order decides ties. Without on_black, a cell of a single colour fits every glyph, since
  // foreground and background may be equal; 0x20 is tried first, so it reads as a space.
  for (int pass = 0; pass < 2; ++pass)
    for (int code = 0; code < 256; ++code) {
      const bool printable = code >= 0x20 && code <= 0x7E;
      if (printable != (pass == 0)) continue;
      if (matches(g, x0, y0, static_cast<uint8_t>(code), on_black, out)) return out;
    }
  return {};
}

CellReading read_cell(const Display& display, int row, int column, int page) {
  if (page < 0) page = display.active_page();
  if (display.mode().text) {
    const TextCell c = display.cell(page, row, column);
    return {c.character, c.foreground, c.background};
  }
  const Image img = display.page_image(page);
  return read_cell(CellGrid{img.width, img.height, img.pixels, display.mode().cell_height}, row, column);
}

std::string read_row(const CellGrid& grid, int row, int from, int to) {
  std::string out;
  for (int c = from; c <= to; ++c) {
    const int code = read_cell(grid, row, c).character;
    out += code < 0 ? '\x01' : static_cast<char>(code);
  }
  return out;
}

std::string read_row(const Display& display, int row, int from, int to) {
  if (to < 0) to = display.text_columns();
  std::string out;
  for (int c = from; c <= to; ++c) {
    const int code = read_cell(display, row, c).character;
    out += code < 0 ? '\x01' : static_cast<char>(code);
  }
  return out;
}

std::string trim_right(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string text_at(const Display& display, int page, int row, int column, int length) {
  if (display.mode().text) {
    std::string out;
    for (int i = 0; i < length; ++i) out += static_cast<char>(display.cell(page, row, column + i).character);
    return out;
  }
  const Image img = display.page_image(page);
  return read_text({img.width, img.height, img.pixels, display.mode().cell_height}, row, column, length);
}

int colour_at(const Display& display, int page, int row, int column) {
  if (display.mode().text) {
    const TextCell c = display.cell(page, row, column);
    // A blank glyph shows no foreground, so its stored colour is dropped to agree with what the
    // pixel readers report.
    return blank_glyph(16, c.character) ? -1 : c.foreground;
  }
  const Image img = display.page_image(page);
  return read_cell(CellGrid{img.width, img.height, img.pixels, display.mode().cell_height}, row, column).foreground;
}

std::string text_at(const Picture& picture, int row, int column, int length) {
  return read_text(grid_of(picture), row, column, length);
}

int colour_at(const Picture& picture, int row, int column) {
  return read_cell(grid_of(picture), row, column).foreground;
}

std::string text_at(const IndexedPicture& picture, int cell_height, int row, int column, int length) {
  return read_text(grid_of(picture, cell_height), row, column, length);
}

int colour_at(const IndexedPicture& picture, int cell_height, int row, int column) {
  return read_cell(grid_of(picture, cell_height), row, column).foreground;
}

}  // namespace whisker::testing
