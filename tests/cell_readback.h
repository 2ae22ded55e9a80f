#pragma once
// Reading text back from a picture: each 8-pixel-wide cell is matched
// against the code page 437 glyphs of its height, giving the character and
// the two colours it was painted in. The text mode's cells are read as they
// are held. Used by the keyboard, console, command and scene tests.
#include <cstdint>
#include <string>

#include "services/display.h"
#include "services/font.h"

namespace whisker::readback {

struct ReadCell {
  int character = -1;  // -1: the cell matches no glyph
  int foreground = -1;
  int background = -1;
};

// The cell at (row, column) of an indexed picture with cells of
// `cell_height` rows. Printable ASCII is tried first, so a blank reads as a
// space (not NUL or 255) and a full block as 219 only when it is one.
inline ReadCell read_picture_cell(const uint8_t* pixels, int width, int cell_height, int row, int column) {
  const int x0 = (column - 1) * 8, y0 = (row - 1) * cell_height;
  auto px = [&](int x, int y) { return pixels[static_cast<size_t>((y0 + y) * width + x0 + x)]; };
  auto try_code = [&](int code, ReadCell& out) {
    const uint8_t* g = font::glyph(cell_height, static_cast<uint8_t>(code));
    int fg = -1, bg = -1;
    for (int y = 0; y < cell_height; ++y)
      for (int x = 0; x < 8; ++x) {
        int& want = (g[y] & (0x80 >> x)) ? fg : bg;
        if (want < 0) want = px(x, y);
        if (want != px(x, y)) return false;
      }
    if (fg >= 0 && fg == bg) return false;  // a glyph in its own background is ambiguous
    out = {code, fg, bg};
    return true;
  };
  ReadCell cell;
  for (int code = 32; code < 127; ++code)
    if (try_code(code, cell)) return cell;
  for (int code = 127; code < 256; ++code)
    if (try_code(code, cell)) return cell;
  for (int code = 1; code < 32; ++code)
    if (try_code(code, cell)) return cell;
  return cell;
}

inline ReadCell read_cell(const Display& d, int row, int column, int page = -1) {
  if (page < 0) page = d.active_page();
  if (d.mode().text) {
    const TextCell c = d.cell(page, row, column);
    return {c.character, c.foreground, c.background};
  }
  const Image img = d.page_image(page);
  return read_picture_cell(img.pixels, img.width, d.mode().cell_height, row, column);
}

// Columns from..to of a row as text; a cell that matches no glyph reads '?'
// with a marker byte 0x01 so it never equals ordinary text.
inline std::string read_row(const Display& d, int row, int from = 1, int to = -1) {
  if (to < 0) to = d.text_columns();
  std::string out;
  for (int c = from; c <= to; ++c) {
    const ReadCell cell = read_cell(d, row, c);
    out += cell.character < 0 ? '\x01' : static_cast<char>(cell.character);
  }
  return out;
}

// The same for a picture kept by the host or read from a PNG.
inline std::string read_picture_row(const uint8_t* pixels, int width, int cell_height, int row, int from,
                                    int to) {
  std::string out;
  for (int c = from; c <= to; ++c) {
    const ReadCell cell = read_picture_cell(pixels, width, cell_height, row, c);
    out += cell.character < 0 ? '\x01' : static_cast<char>(cell.character);
  }
  return out;
}

inline std::string trim_right(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace whisker::readback
