#pragma once
// The console a child program writes to: the teletype rules of the old
// system on the whole screen, with the escape sequences of the old ANSI
// console driver. It writes through a text grid's own rules: on the screen
// that is the display; in the bundled pager, its model of the screen.
#include <functional>
#include <string_view>

#include "services/ansi_parser.h"
#include "services/text_grid.h"

namespace whisker {

class Console : private AnsiTarget {
 public:
  // `bell` sounds the speaker's short beep.
  Console(TextGrid& screen, std::function<void()> bell);

  void write(std::string_view bytes) { parser_.feed(bytes); }
  void write(uint8_t byte) { parser_.feed(byte); }
  // What can be read in one step at the front of `bytes` (see
  // AnsiParser::feed_run): plain glyphs that fit in the cursor's row before
  // its last column, or a sequence's digits and separators; the count read.
  std::size_t write_run(const uint8_t* bytes, std::size_t size) { return parser_.feed_run(bytes, size); }

  int foreground() const;
  int background() const;

  // The character attributes the escape sequences set: what a pager needs
  // to put them back exactly after writing in colours of its own.
  struct Attributes {
    int colour = 7;  // 0-7, a PC colour index
    int back = 0;    // 0-7
    bool bold = false, blink = false, reverse = false, conceal = false;
    bool operator==(const Attributes&) const = default;
  };
  Attributes attributes() const { return {colour_, back_, bold_, blink_, reverse_, conceal_}; }
  // The SGR parameter (30-37 less 30) that selects PC colour `pc` (0-7).
  static int sgr_colour(int pc);

  // True while an escape sequence waits for more bytes.
  bool in_sequence() const { return parser_.in_sequence(); }
  // True right after an ESC that may begin a sequence (see AnsiParser).
  bool after_escape() const { return parser_.after_escape(); }
  // Forget an unfinished sequence (its bytes are to be read again).
  void forget_sequence() { parser_.reset(); }
  // Draw a waiting ESC as its glyph (see AnsiParser::draw_waiting_escape).
  void draw_waiting_escape() { parser_.draw_waiting_escape(); }

 private:
  TextFlow flow() const;
  void glyph(uint8_t code) override;
  std::size_t glyphs(const uint8_t* codes, std::size_t size) override;
  void carriage_return() override;
  void line_feed() override;
  void backspace() override;
  void bell() override;
  void tab() override;
  void cursor_up(int n) override;
  void cursor_down(int n) override;
  void cursor_forward(int n) override;
  void cursor_back(int n) override;
  void cursor_position(int row, int column) override;
  void save_cursor() override;
  void restore_cursor() override;
  void erase_display() override;
  void erase_line() override;
  void set_attribute(int code) override;
  void set_wrap(bool on) override;
  void move_to(int row, int column);

  TextGrid& display_;
  std::function<void()> bell_;
  AnsiParser parser_;
  // Text starts in light grey on black.
  int colour_ = 7;      // 0-7, the SGR colour as a PC colour index
  int back_ = 0;        // 0-7
  bool bold_ = false, blink_ = false, reverse_ = false, conceal_ = false;
  bool wrap_ = true;
  Cursor saved_{};
};

}  // namespace whisker
