#include "services/display.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "services/costs.h"
#include "services/errors.h"
#include "services/font.h"

namespace whisker {

namespace {

// The page counts follow from 256 KB of video memory; the text mode always
// has eight. The text mode is pictured at 640x400 in 8x16 cells. A circle's
// vertical offsets are scaled so it looks round on a 4:3 monitor:
// 256 * (height / width) * (4 / 3), rounded.
constexpr ModeInfo mode_table[] = {
    {.mode = 0, .text = true, .width = 640, .height = 400, .columns = 80, .rows = 25, .cell_height = 16,
     .pages = 8, .aspect = 256, .refresh_hz = 70},
    {.mode = 7, .text = false, .width = 320, .height = 200, .columns = 40, .rows = 25, .cell_height = 8,
     .pages = 8, .aspect = 213, .refresh_hz = 70},
    {.mode = 8, .text = false, .width = 640, .height = 200, .columns = 80, .rows = 25, .cell_height = 8,
     .pages = 4, .aspect = 107, .refresh_hz = 70},
    {.mode = 9, .text = false, .width = 640, .height = 350, .columns = 80, .rows = 25, .cell_height = 14,
     .pages = 2, .aspect = 187, .refresh_hz = 70},
    {.mode = 12, .text = false, .width = 640, .height = 480, .columns = 80, .rows = 30, .cell_height = 16,
     .pages = 1, .aspect = 256, .refresh_hz = 60},
};

[[noreturn]] void refuse() { throw RunTimeError(illegal_function_call); }

// The eight pixels of a glyph row as they lie in memory (leftmost first):
// 0xFF for each set bit, the highest bit leftmost.
struct GlyphRowMasks {
  uint64_t of[256];
  constexpr GlyphRowMasks() : of() {
    for (int bits = 0; bits < 256; ++bits) {
      uint64_t m = 0;
      for (int x = 0; x < 8; ++x)
        if (bits & (0x80 >> x)) m |= uint64_t{0xFF} << (8 * x);
      of[bits] = m;
    }
  }
};
constexpr GlyphRowMasks glyph_row_masks;

uint64_t glyph_row_mask(uint8_t bits) {
  static_assert(std::endian::native == std::endian::little, "the masks are laid out for a little-endian machine");
  return glyph_row_masks.of[bits];
}

bool byte_range(std::optional<int> v) { return !v || (*v >= 0 && *v <= 255); }

}  // namespace

const ModeInfo* find_mode(int mode) {
  for (const ModeInfo& m : mode_table)
    if (m.mode == mode) return &m;
  return nullptr;
}

const std::array<uint32_t, 16> default_palette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

Display::Display(VirtualClock& clock) : clock_(clock), mode_(find_mode(0)) {
  // Room for the pages of the largest mode from the start: the show goes
  // from mode to mode, and a buffer that grew at each would take fresh
  // memory (a page fault every 4 KB) each time instead of the same again.
  size_t most = 0;
  for (const ModeInfo& m : mode_table)
    if (!m.text) most = std::max(most, static_cast<size_t>(m.pages) * static_cast<size_t>(m.width * m.height));
  pixels_.reserve(most);
  // The screen the program was started on: 80x25 text, light grey on black.
  switch_mode(*mode_, 0, 0);
}

void Display::switch_mode(const ModeInfo& m, int active, int visual) {
  mode_ = &m;
  active_ = active;
  visual_ = visual;
  cursors_.fill(Cursor{});
  if (m.text) {
    foreground_ = 7;
    pixels_.clear();
    cells_.assign(static_cast<size_t>(m.pages * m.columns * m.rows), TextCell{});
  } else {
    foreground_ = 15;
    cells_.clear();
    pixels_.assign(static_cast<size_t>(m.pages) * static_cast<size_t>(m.width * m.height), 0);
  }
  background_ = 0;
  ++serial_;
  clock_.set_refresh_rate(m.refresh_hz);
}

void Display::set_mode(int mode, std::optional<int> colour_switch, std::optional<int> active_page,
                       std::optional<int> visual_page) {
  if (!byte_range(mode) || !byte_range(colour_switch) || !byte_range(active_page) || !byte_range(visual_page))
    refuse();
  const ModeInfo* m = find_mode(mode);
  if (!m) refuse();
  // Mode 0 takes its width from the mode it replaces; the show only ever
  // leaves 80-column modes for it, so it is always the 80x25 screen.
  if (m == mode_) {
    int active = active_page.value_or(active_);
    int visual = visual_page ? *visual_page : (active_page ? *active_page : visual_);
    if (active >= m->pages || visual >= m->pages) refuse();
    clock_.charge(cost::small_call_ns);
    if (visual != visual_) ++serial_;
    active_ = active;
    visual_ = visual;
    return;
  }
  int active = active_page.value_or(0);
  int visual = visual_page.value_or(active);
  if (active >= m->pages || visual >= m->pages) refuse();
  clock_.charge(cost::mode_switch_ns);
  switch_mode(*m, active, visual);
}

void Display::clear_screen() {
  if (mode_->text) {
    clock_.charge(cost::clear_text_per_cell_ns * mode_->columns * mode_->rows);
    TextCell blank{' ', static_cast<uint8_t>(foreground_), static_cast<uint8_t>(background_)};
    TextCell* cells = page_cells(active_);
    std::fill(cells, cells + mode_->columns * mode_->rows, blank);
  } else {
    clock_.charge(cost::clear_graphics_per_pixel_ns * mode_->width * mode_->height);
    uint8_t* p = page_pixels(active_);
    std::memset(p, 0, static_cast<size_t>(mode_->width * mode_->height));
  }
  touch(active_);
  cursors_[static_cast<size_t>(active_)] = Cursor{};
}

void Display::set_colour(int foreground) {
  if (foreground < 0 || foreground > (mode_->text ? 31 : 15)) refuse();
  clock_.charge(cost::small_call_ns);
  foreground_ = foreground;
}

void Display::move_cursor(std::optional<int> row, std::optional<int> column) {
  Cursor c = cursor();
  if (row && (*row < 1 || *row > mode_->rows)) refuse();
  if (column && (*column < 1 || *column > mode_->columns)) refuse();
  clock_.charge(cost::small_call_ns);
  if (row) c.row = *row;
  if (column) c.column = *column;
  place_cursor(c);
}

void Display::print_text(std::string_view text, bool end_line) {
  const TextFlow flow = print_flow();
  const int column = cursor().column;
  const auto left = static_cast<size_t>(mode_->columns - (column - 1));
  if (!text.empty() && column != 1 && (text.size() > left || text.size() >= 256))
    line_end(flow, foreground_, background_);
  // What fits before the row's last column goes as one run; the character
  // that lands there, wraps or scrolls goes one by one.
  const auto* codes = reinterpret_cast<const uint8_t*>(text.data());
  for (size_t i = 0; i < text.size();) {
    const size_t run = write_in_row(codes + i, text.size() - i, foreground_, background_);
    if (run > 0) {
      i += run;
      continue;
    }
    write_char(codes[i++], foreground_, background_, flow);
  }
  if (end_line) line_end(flow, foreground_, background_);
}

void Display::tab_to(int column) {
  const int t = ((std::max(column, 1) - 1) % mode_->columns) + 1;
  const TextFlow flow = print_flow();
  if (cursor().column > t) line_end(flow, foreground_, background_);
  while (cursor().column < t) write_char(' ', foreground_, background_, flow);
}

void Display::copy_page(int source, int destination) {
  if (source < 0 || destination < 0 || source >= mode_->pages || destination >= mode_->pages ||
      source == destination)
    refuse();
  if (mode_->text) {
    const int n = mode_->columns * mode_->rows;
    clock_.charge(cost::copy_text_per_cell_ns * n);
    std::copy_n(page_cells(source), n, page_cells(destination));
  } else {
    const int n = mode_->width * mode_->height;
    clock_.charge(cost::copy_graphics_per_pixel_ns * n);
    std::memcpy(page_pixels(destination), page_pixels(source), static_cast<size_t>(n));
  }
  touch(destination);
}

void Display::charge_character() {
  clock_.charge(cost::character_ns + cost::character_per_pixel_ns * 8 * mode_->cell_height);
}

void Display::scroll_up(int bottom_row, int fill_fg, int fill_bg) {
  const ModeInfo& m = *mode_;
  // Only the rows that stay are moved; the top row is lost. The text mode
  // moves cells, not pixels, and costs what a page copy costs per cell.
  if (m.text)
    clock_.charge(cost::copy_text_per_cell_ns * (bottom_row - 1) * m.columns);
  else
    clock_.charge(cost::scroll_per_pixel_ns * (bottom_row - 1) * m.cell_height * m.width);
  if (m.text) {
    TextCell* cells = page_cells(active_);
    const int cols = m.columns;
    std::memmove(cells, cells + cols, sizeof(TextCell) * static_cast<size_t>((bottom_row - 1) * cols));
    TextCell blank{' ', static_cast<uint8_t>(fill_fg), static_cast<uint8_t>(fill_bg & 7)};
    std::fill(cells + (bottom_row - 1) * cols, cells + bottom_row * cols, blank);
  } else {
    uint8_t* p = page_pixels(active_);
    const size_t row_bytes = static_cast<size_t>(m.width * m.cell_height);
    std::memmove(p, p + row_bytes, row_bytes * static_cast<size_t>(bottom_row - 1));
    std::memset(p + row_bytes * static_cast<size_t>(bottom_row - 1), fill_bg & 15, row_bytes);
  }
  ++scrolls_;
  touch(active_);
}

void Display::put_cell(int row, int column, uint8_t ch, int foreground, int background) {
  charge_character();
  paint_cell(active_, row, column, ch, foreground, background);
}

bool Display::put_cells(int row, int column, const uint8_t* codes, size_t size, int foreground, int background) {
  // put_cell's work for each, without a virtual call per character.
  for (size_t i = 0; i < size; ++i) {
    charge_character();
    paint_cell(active_, row, column + static_cast<int>(i), codes[i], foreground, background);
  }
  return true;
}

void Display::place_cursor(Cursor c) { cursors_[static_cast<size_t>(active_)] = c; }

void Display::paint_cell(int page, int row, int column, uint8_t ch, int fg, int bg) {
  const ModeInfo& m = *mode_;
  if (row < 1 || row > m.rows || column < 1 || column > m.columns) return;
  if (m.text) {
    page_cells(page)[(row - 1) * m.columns + (column - 1)] =
        TextCell{ch, static_cast<uint8_t>(fg & 31), static_cast<uint8_t>(bg & 7)};
  } else {
    const uint8_t* g = font::glyph(m.cell_height, ch);
    uint8_t* p = page_pixels(page) + static_cast<size_t>((row - 1) * m.cell_height * m.width + (column - 1) * 8);
    // A glyph row is eight pixels: one 64-bit store each, foreground where
    // its bits are set.
    const uint64_t f = 0x0101010101010101ull * static_cast<uint8_t>(fg & 15);
    const uint64_t b = 0x0101010101010101ull * static_cast<uint8_t>(bg & 15);
    for (int y = 0; y < m.cell_height; ++y, p += m.width) {
      const uint64_t set = glyph_row_mask(g[y]);
      const uint64_t row = (f & set) | (b & ~set);
      std::memcpy(p, &row, sizeof row);
    }
  }
  touch(page);
}

uint8_t* Display::page_pixels(int page) {
  return pixels_.data() + static_cast<size_t>(page) * static_cast<size_t>(mode_->width * mode_->height);
}

TextCell* Display::page_cells(int page) {
  return cells_.data() + static_cast<size_t>(page) * static_cast<size_t>(mode_->columns * mode_->rows);
}

uint8_t Display::pixel(int page, int x, int y) const {
  const Image img = page_image(page);
  if (x < 0 || y < 0 || x >= img.width || y >= img.height) return 0;
  return img.pixels[static_cast<size_t>(y * img.width + x)];
}

TextCell Display::cell(int page, int row, int column) const {
  const ModeInfo& m = *mode_;
  if (!m.text || page < 0 || page >= m.pages || row < 1 || row > m.rows || column < 1 || column > m.columns)
    return TextCell{};
  return cells_[static_cast<size_t>(page * m.columns * m.rows + (row - 1) * m.columns + (column - 1))];
}

Image Display::page_image(int page) const {
  const ModeInfo& m = *mode_;
  if (page < 0 || page >= m.pages) return {};
  if (!m.text)
    return {m.width, m.height, pixels_.data() + static_cast<size_t>(page) * static_cast<size_t>(m.width * m.height)};
  // The text mode is pictured with the 8x16 glyphs, 8 or 9 pixels a cell.
  const int cell_w = text_cell_width();
  const int width = m.columns * cell_w;
  rendered_.resize(static_cast<size_t>(width * m.height));
  const TextCell* cells = cells_.data() + static_cast<size_t>(page * m.columns * m.rows);
  for (int r = 0; r < m.rows; ++r)
    for (int c = 0; c < m.columns; ++c) {
      const TextCell& tc = cells[r * m.columns + c];
      const auto b = static_cast<uint8_t>(tc.background & 7);
      // A blinking cell in its dark phase is all background.
      const bool dark = tc.foreground >= 16 && !blink_visible_;
      const auto f = dark ? b : static_cast<uint8_t>(tc.foreground & 15);
      const uint8_t* g = font::glyph(16, tc.character);
      const bool line_drawing = tc.character >= 0xC0 && tc.character <= 0xDF;
      uint8_t* p = rendered_.data() + static_cast<size_t>(r * 16 * width + c * cell_w);
      const uint64_t f8 = 0x0101010101010101ull * f, b8 = 0x0101010101010101ull * b;
      for (int y = 0; y < 16; ++y, p += width) {
        const uint64_t set = glyph_row_mask(g[y]);
        const uint64_t row = (f8 & set) | (b8 & ~set);
        std::memcpy(p, &row, sizeof row);
        if (cell_w == 9) p[8] = line_drawing && (g[y] & 1) ? f : b;
      }
    }
  rendered_serial_ = ~0ull;
  return {width, m.height, rendered_.data()};
}

Image Display::visual_image() const {
  if (mode_->text && rendered_serial_ == serial_)
    return {mode_->columns * text_cell_width(), mode_->height, rendered_.data()};
  Image img = page_image(visual_);
  if (mode_->text) rendered_serial_ = serial_;
  return img;
}

uint64_t Display::visual_serial() const { return serial_; }

void Display::set_vga_text(bool on) {
  if (on == vga_text_) return;
  vga_text_ = on;
  ++serial_;
}

bool Display::visual_page_blinks() const {
  if (!mode_->text) return false;
  const size_t n = static_cast<size_t>(mode_->columns * mode_->rows);
  const TextCell* cells = cells_.data() + static_cast<size_t>(visual_) * n;
  return std::any_of(cells, cells + n, [](const TextCell& c) { return c.foreground >= 16; });
}

void Display::vertical_refresh() {
  // Refreshes 0-15 show blinking text, 16-31 hide it, and so on. Only a
  // screen that has blinking text changes its picture with the phase, so a
  // still screen without any is never presented again.
  const bool visible = ((refreshes_++ / 16) & 1) == 0;
  if (visible == blink_visible_) return;
  blink_visible_ = visible;
  if (visual_page_blinks()) ++serial_;
}

}  // namespace whisker
