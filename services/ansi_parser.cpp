#include "services/ansi_parser.h"

#include <algorithm>
#include <array>

namespace whisker {

namespace {

constexpr uint8_t esc = 0x1B;

bool is_final(uint8_t b) { return b >= 0x40 && b <= 0x7E; }

bool is_rendition(int code) {
  return code == 0 || code == 1 || code == 5 || code == 7 || code == 8 ||
         (code >= 30 && code <= 37) || (code >= 40 && code <= 47);
}

// Everything but CR, LF, BS, BEL, TAB and ESC is drawn as it is.
constexpr auto plain = [] {
  std::array<bool, 256> t{};
  t.fill(true);
  for (const uint8_t b : std::array<uint8_t, 6>{'\r', '\n', '\b', '\a', '\t', esc}) t[b] = false;
  return t;
}();

}  // namespace

std::size_t AnsiParser::feed_run(const uint8_t* bytes, std::size_t size) {
  if (state_ == State::parameters) return parameter_run(bytes, size);
  if (state_ != State::text) return 0;
  // A target takes at most a row at a time: looking further ahead than the
  // widest row would only read a long run of glyphs over and over.
  const std::size_t limit = std::min(size, longest_glyph_run);
  std::size_t run = 0;
  while (run < limit && plain[bytes[run]]) ++run;
  return run == 0 ? 0 : target_.glyphs(bytes, run);
}

std::size_t AnsiParser::parameter_run(const uint8_t* bytes, std::size_t size) {
  // The same steps as parameter_byte takes for these bytes, up to the
  // length at which the sequence is abandoned.
  const std::size_t limit = std::min(size, longest_sequence - std::min(length_, longest_sequence));
  std::size_t i = 0;
  for (; i < limit; ++i) {
    const uint8_t b = bytes[i];
    if (b >= '0' && b <= '9') {
      current_ = std::min(current_ * 10 + (b - '0'), max_parameter);
    } else if (b == ';') {
      end_parameter();
    } else {
      break;
    }
    started_ = true;
  }
  length_ += i;
  return i;
}

void AnsiParser::feed(std::string_view bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const std::size_t size = bytes.size();
  for (std::size_t i = 0; i < size;) {
    const std::size_t taken = feed_run(p + i, size - i);
    i += taken;
    if (taken == 0) feed(p[i++]);
  }
}

void AnsiParser::draw_waiting_escape() {
  if (state_ != State::escape) return;
  state_ = State::text;
  target_.glyph(esc);
}

void AnsiParser::feed(uint8_t b) {
  switch (state_) {
    case State::text:
      text_byte(b);
      return;
    case State::escape:
      if (b == '[') {
        begin_sequence();
        return;
      }
      // The driver knew no other escapes: the ESC shows as its glyph and the
      // byte after it is read as if the ESC had not been there.
      draw_waiting_escape();
      text_byte(b);
      return;
    case State::quoted:
      if (++length_ > longest_sequence) {
        abandon(b);
      } else if (b == quote_) {
        state_ = State::parameters;
      }
      return;
    case State::parameters:
      if (++length_ > longest_sequence) {
        abandon(b);
      } else {
        parameter_byte(b);
      }
      return;
  }
}

void AnsiParser::text_byte(uint8_t b) {
  switch (b) {
    case '\r': target_.carriage_return(); return;
    case '\n': target_.line_feed(); return;
    case '\b': target_.backspace(); return;
    case '\a': target_.bell(); return;
    case '\t': target_.tab(); return;
    case esc: state_ = State::escape; return;
    default: target_.glyph(b); return;
  }
}

void AnsiParser::begin_sequence() {
  state_ = State::parameters;
  count_ = 0;
  current_ = 0;
  started_ = false;
  has_string_ = false;
  prefix_ = 0;
  length_ = 0;
}

void AnsiParser::end_parameter() {
  if (count_ < max_parameters) params_[count_++] = current_;
  current_ = 0;
}

// A byte that cannot belong to a sequence ends it without effect and is then
// read as ordinary output, so a broken sequence loses no line ends and an ESC
// can start the next sequence at once.
void AnsiParser::abandon(uint8_t b) {
  state_ = State::text;
  text_byte(b);
}

void AnsiParser::parameter_byte(uint8_t b) {
  if (b >= '0' && b <= '9') {
    started_ = true;
    current_ = current_ * 10 + (b - '0');
    if (current_ > max_parameter) current_ = max_parameter;
  } else if (b == ';') {
    end_parameter();
    started_ = true;  // "1;" has a second, empty parameter
  } else if (b == '"' || b == '\'') {
    // Key redefinitions quote their texts either way.
    started_ = true;
    has_string_ = true;
    quote_ = b;
    state_ = State::quoted;
  } else if ((b == '=' || b == '?') && length_ == 1) {
    prefix_ = b;
  } else if (is_final(b)) {
    if (started_) end_parameter();
    state_ = State::text;
    act(b);
  } else {
    abandon(b);
  }
}

int AnsiParser::count_parameter(std::size_t i) const {
  int n = parameter(i);
  return n < 1 ? 1 : n;
}

void AnsiParser::act(uint8_t final_byte) {
  // Only key redefinitions ("ESC [ code ; "text" ; ... p") carry strings.
  // Honouring them would let any file that is typed to the screen remap keys
  // to commands of its choosing, so they are read to their end and dropped.
  if (has_string_ || final_byte == 'p') return;

  if (prefix_ != 0) {
    // "ESC [ = n h/l" also chose screen modes; the console keeps its mode,
    // so only 7, the wrap switch, is honoured.
    if (final_byte != 'h' && final_byte != 'l') return;
    for (std::size_t i = 0; i < count_; ++i) {
      if (params_[i] == 7) target_.set_wrap(final_byte == 'h');
    }
    return;
  }

  switch (final_byte) {
    case 'A': target_.cursor_up(count_parameter(0)); return;
    case 'B': target_.cursor_down(count_parameter(0)); return;
    case 'C': target_.cursor_forward(count_parameter(0)); return;
    case 'D': target_.cursor_back(count_parameter(0)); return;
    case 'H':
    case 'f': target_.cursor_position(count_parameter(0), count_parameter(1)); return;
    case 's': target_.save_cursor(); return;
    case 'u': target_.restore_cursor(); return;
    // The driver cleared the whole screen whatever the parameter, and
    // erased only to the end of the line.
    case 'J': target_.erase_display(); return;
    case 'K': target_.erase_line(); return;
    case 'm':
      if (count_ == 0) {
        target_.set_attribute(0);
        return;
      }
      for (std::size_t i = 0; i < count_; ++i) {
        if (is_rendition(params_[i])) target_.set_attribute(params_[i]);
      }
      return;
    default:
      // Other final bytes (the cursor report "6n" among them, which would
      // need an answer through the keyboard) end the sequence with no effect.
      return;
  }
}

}  // namespace whisker
