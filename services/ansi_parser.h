#pragma once
// The console's reading of child output, as the old ANSI console driver read
// it: plain bytes are glyphs, a few control bytes move the cursor, and
// ESC '[' sequences move it, erase, set colours and the wrap mode. The parser
// only recognises; an AnsiTarget (the console, or a test recorder) acts.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace whisker {

class AnsiTarget {
 public:
  virtual ~AnsiTarget() = default;

  // A byte to be drawn with its code page 437 glyph at the cursor. This is
  // every byte outside an escape sequence except CR, LF, BS, BEL, TAB and
  // ESC, so NUL and the other control codes arrive here too.
  virtual void glyph(uint8_t code) = 0;
  // A run of such bytes: the target draws as many from the front as it can
  // take in one go and says how many; the parser hands the rest to glyph()
  // (or, from feed_run, leaves them unread). Taking none is always right.
  virtual std::size_t glyphs(const uint8_t* codes, std::size_t size) {
    (void)codes;
    (void)size;
    return 0;
  }
  virtual void carriage_return() = 0;
  virtual void line_feed() = 0;
  virtual void backspace() = 0;
  virtual void bell() = 0;
  virtual void tab() = 0;

  // Counts are at least 1 and at most AnsiParser::max_parameter; positions
  // are 1-based and in the same range. Keeping the cursor on the screen is
  // the target's business.
  virtual void cursor_up(int n) = 0;
  virtual void cursor_down(int n) = 0;
  virtual void cursor_forward(int n) = 0;
  virtual void cursor_back(int n) = 0;
  virtual void cursor_position(int row, int column) = 0;
  virtual void save_cursor() = 0;
  virtual void restore_cursor() = 0;

  // The whole screen, with the cursor sent to the top left.
  virtual void erase_display() = 0;
  // From the cursor to the end of its line; the cursor stays.
  virtual void erase_line() = 0;

  // One select-graphic-rendition code, only ever 0 (reset), 1 (bright),
  // 5 (blink), 7 (reverse), 8 (concealed), 30-37 (foreground) or 40-47
  // (background), in the order written.
  virtual void set_attribute(int code) = 0;
  // Whether text wraps at the right edge (true) or stays in the last column.
  virtual void set_wrap(bool on) = 0;
};

class AnsiParser {
 public:
  // Larger numbers in a sequence count as this; nothing on a text screen
  // needs more, and it keeps the arithmetic small.
  static constexpr int max_parameter = 9999;
  // Parameters beyond these are read and dropped, so a sequence with any
  // number of them costs no memory.
  static constexpr std::size_t max_parameters = 16;
  // A sequence still open after this many bytes following "ESC [" is
  // abandoned: a stray ESC [ or an unclosed quote must not swallow the rest
  // of a file. Key redefinitions, the longest honest sequences, fit easily.
  static constexpr std::size_t longest_sequence = 2048;

  // The most glyphs handed to AnsiTarget::glyphs at once.
  static constexpr std::size_t longest_glyph_run = 256;

  explicit AnsiParser(AnsiTarget& target) : target_(target) {}

  // Sequences may be split anywhere between calls; an unfinished one simply
  // waits for its remaining bytes.
  void feed(uint8_t byte);
  void feed(std::string_view bytes);

  // What can be read in one step at the front of `bytes`: outside a
  // sequence, a run of plain glyphs, handed to the target together; inside
  // a sequence's parameters, digits and separators, which act on nothing.
  // The count read (0 before any other byte, or when the target takes none
  // of the glyphs); the rest is left unread.
  std::size_t feed_run(const uint8_t* bytes, std::size_t size);

  // True while an ESC or an unfinished sequence waits for more bytes.
  bool in_sequence() const { return state_ != State::text; }
  // True right after an ESC that may begin a sequence: inside a quoted
  // string an ESC is only part of the text and leaves this false.
  bool after_escape() const { return state_ == State::escape; }
  // Forget an unfinished sequence without acting on it.
  void reset() { state_ = State::text; }
  // Draw the ESC that waits for its next byte as its glyph now, as any next
  // byte but '[' would; that byte is then read as plain text. Nothing when
  // no such ESC waits.
  void draw_waiting_escape();

 private:
  enum class State { text, escape, parameters, quoted };

  std::size_t parameter_run(const uint8_t* bytes, std::size_t size);
  void text_byte(uint8_t b);
  void parameter_byte(uint8_t b);
  void begin_sequence();
  void end_parameter();
  void abandon(uint8_t b);
  void act(uint8_t final_byte);
  int parameter(std::size_t i) const { return i < count_ ? params_[i] : 0; }
  int count_parameter(std::size_t i) const;

  AnsiTarget& target_;
  State state_ = State::text;
  std::array<int, max_parameters> params_{};
  std::size_t count_ = 0;    // parameters kept
  int current_ = 0;          // the parameter being read
  bool started_ = false;     // a parameter field is open (digits, ';' or a string seen)
  bool has_string_ = false;  // a quoted string appeared: a key redefinition
  uint8_t quote_ = '"';      // the quote that closes the open string
  uint8_t prefix_ = 0;       // '=' or '?' right after the '[', else 0
  std::size_t length_ = 0;   // bytes after the '['
};

}  // namespace whisker
