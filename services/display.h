#pragma once
// The one screen of the show: a 16-colour PC graphics adapter with 256 KB of
// video memory. Modes, pages, per-page cursors, the text window and its wrap
// and scroll rules, drawing. Every call charges its cost to the virtual clock
// before its effect shows; a refused call raises error 5 and changes nothing.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "services/clock.h"
#include "services/text_grid.h"

namespace whisker {

struct ModeInfo {
  int mode;
  bool text;
  int width, height;   // pixels (the text mode as a 640x400 picture, 720x400 in VGA cells)
  int columns, rows;   // text grid
  int cell_height;     // cells are 8 pixels wide
  int pages;
  int aspect;          // circle aspect: vertical offsets times aspect / 256
  int refresh_hz;
};

// The modes of the show, from the one table the display and the circles
// use; nullptr for any other number.
const ModeInfo* find_mode(int mode);

// The default 16-colour palette as 0xRRGGBB.
extern const std::array<uint32_t, 16> default_palette;

struct TextCell {
  uint8_t character = ' ';
  uint8_t foreground = 7;  // 0-31 (16-31 blink)
  uint8_t background = 0;  // 0-7
  bool operator==(const TextCell&) const = default;
};

// What the host needs to show or save a picture.
struct Image {
  int width = 0, height = 0;
  const uint8_t* pixels = nullptr;  // colour indices 0-15, row by row
};

class Display : public TextGrid {
 public:
  explicit Display(VirtualClock& clock);

  // The show's operations.
  void set_mode(int mode, std::optional<int> colour_switch = {}, std::optional<int> active_page = {},
                std::optional<int> visual_page = {});
  void clear_screen();
  void set_colour(int foreground);
  void move_cursor(std::optional<int> row, std::optional<int> column = {});
  void print_text(std::string_view text, bool end_line);
  void tab_to(int column);
  void copy_page(int source, int destination);
  void draw_line(float x1, float y1, float x2, float y2, int colour = -1, int style = 0xFFFF);
  void draw_circle(float x, float y, float radius, int colour = -1);

  // State.
  const ModeInfo& mode() const { return *mode_; }
  int active_page() const { return active_; }
  int visual_page() const { return visual_; }
  Cursor cursor() const override { return cursors_[static_cast<size_t>(active_)]; }
  Cursor page_cursor(int page) const { return cursors_[static_cast<size_t>(page)]; }
  int foreground() const { return foreground_; }
  int background() const { return background_; }
  int text_columns() const override { return mode_->columns; }
  int text_rows() const override { return mode_->rows; }
  bool has_blink() const override { return mode_->text; }
  TextFlow print_flow() const { return {mode_->rows - 1, true, true}; }

  // The text engine (write_char, line_end, line_feed, blank_cells of
  // TextGrid) is shared by print_text, line input and the console, so there
  // is one set of wrap and scroll rules. Each charges its cost.
  // Put a character into a cell without moving the cursor (a charged write).
  void put_cell(int row, int column, uint8_t ch, int foreground, int background) override;
  bool put_cells(int row, int column, const uint8_t* codes, std::size_t size, int foreground,
                 int background) override;
  void place_cursor(Cursor c) override;
  // How many times the text area has scrolled (line input keeps its echo in step).
  uint64_t scroll_count() const { return scrolls_; }

  // Reading the picture back.
  uint8_t pixel(int page, int x, int y) const;
  TextCell cell(int page, int row, int column) const;
  // The visual page as an indexed picture (the text mode rendered 640x400).
  Image visual_image() const;
  Image page_image(int page) const;
  // Changes whenever what the visual page shows may have changed.
  uint64_t visual_serial() const;

  // How the text mode is pictured: 8-pixel cells (640x400), or the VGA
  // adapter's 9-pixel cells (720x400), where the line-drawing characters
  // 0xC0-0xDF carry their 8th column into the 9th so boxes and shades join.
  void set_vga_text(bool on);
  bool vga_text() const { return vga_text_; }
  int text_cell_width() const { return vga_text_ ? 9 : 8; }

  // One vertical refresh has passed. The adapter's blink attribute runs on
  // it: text in colours 16-31 shows for 16 refreshes, then its background
  // for 16, however the modes change in between.
  void vertical_refresh();
  bool blink_visible() const { return blink_visible_; }

  VirtualClock& clock() { return clock_; }

 private:
  void switch_mode(const ModeInfo& m, int active, int visual);
  void paint_cell(int page, int row, int column, uint8_t ch, int fg, int bg);
  void scroll_up(int bottom_row, int fill_fg, int fill_bg) override;
  int wrap_fill_foreground() const override { return foreground_; }
  void charge_character();
  uint8_t* page_pixels(int page);
  TextCell* page_cells(int page);
  void touch(int page) {
    if (page == visual_) ++serial_;
  }
  class Plotter;
  bool visual_page_blinks() const;

  VirtualClock& clock_;
  const ModeInfo* mode_;
  int active_ = 0, visual_ = 0;
  std::array<Cursor, 8> cursors_{};
  int foreground_ = 7, background_ = 0;
  std::vector<uint8_t> pixels_;   // graphics: pages * width * height
  std::vector<TextCell> cells_;   // text: pages * columns * rows
  uint64_t serial_ = 1;
  uint64_t scrolls_ = 0;
  uint64_t refreshes_ = 0;
  bool blink_visible_ = true;
  bool vga_text_ = false;
  mutable std::vector<uint8_t> rendered_;
  mutable uint64_t rendered_serial_ = ~0ull;
};

}  // namespace whisker
