#include "tests/screen_reader.h"

#include "services/font.h"

namespace whisker::testing {

namespace {

// Does the cell show glyph `code`? Sets the foreground when the glyph has
// any pixel set.
bool matches(const CellGrid& g, int x0, int y0, uint8_t code, int& fg) {
  const uint8_t* rows = font::glyph(g.cell_height, code);
  int f = -1, b = -1;
  for (int y = 0; y < g.cell_height; ++y) {
    const uint8_t* p = g.pixels + static_cast<size_t>((y0 + y) * g.width + x0);
    for (int x = 0; x < 8; ++x) {
      int& want = (rows[y] & (0x80 >> x)) ? f : b;
      if (want < 0)
        want = p[x];
      else if (want != p[x])
        return false;
    }
  }
  fg = f;
  return true;
}

CellGrid grid_of(const Picture& p) { return {p.width, p.height, p.pixels.data(), cell_height_of_mode(p.mode)}; }

CellGrid grid_of(const IndexedPicture& p, int cell_height) {
  return {p.width, p.height, p.pixels.data(), cell_height};
}

std::string read_text(const CellGrid& g, int row, int column, int length) {
  std::string out;
  for (int i = 0; i < length; ++i) out += read_cell(g, row, column + i).character;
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

CellReading read_cell(const CellGrid& g, int row, int column) {
  const int x0 = (column - 1) * 8, y0 = (row - 1) * g.cell_height;
  if (row < 1 || column < 1 || x0 + 8 > g.width || y0 + g.cell_height > g.height) return {};
  // Printable ASCII first, then the rest of the code page.
  for (int pass = 0; pass < 2; ++pass)
    for (int code = 0; code < 256; ++code) {
      const bool printable = code >= 0x20 && code <= 0x7E;
      if (printable != (pass == 0)) continue;
      int fg = -1;
      if (matches(g, x0, y0, static_cast<uint8_t>(code), fg)) return {static_cast<char>(code), fg};
    }
  return {};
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
    return blank_glyph(16, c.character) ? -1 : c.foreground;
  }
  const Image img = display.page_image(page);
  return read_cell({img.width, img.height, img.pixels, display.mode().cell_height}, row, column).colour;
}

std::string text_at(const Picture& picture, int row, int column, int length) {
  return read_text(grid_of(picture), row, column, length);
}

int colour_at(const Picture& picture, int row, int column) { return read_cell(grid_of(picture), row, column).colour; }

std::string text_at(const IndexedPicture& picture, int cell_height, int row, int column, int length) {
  return read_text(grid_of(picture, cell_height), row, column, length);
}

int colour_at(const IndexedPicture& picture, int cell_height, int row, int column) {
  return read_cell(grid_of(picture, cell_height), row, column).colour;
}

}  // namespace whisker::testing
