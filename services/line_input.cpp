#include "services/line_input.h"

#include <vector>

#include "services/answer_grammar.h"
#include "services/display.h"
#include "services/show_keys.h"

namespace whisker {

namespace {

// The prompt wraps at the right edge as print_text does, but without the
// fit rule, so it starts where the cursor stands.
void write_prompt(Display& d, std::string_view prompt) {
  const TextFlow flow = d.print_flow();
  for (char ch : prompt) d.write_char(static_cast<uint8_t>(ch), d.foreground(), d.background(), flow);
  for (char ch : std::string_view("? ")) d.write_char(static_cast<uint8_t>(ch), d.foreground(), d.background(), flow);
}

// One line from the keyboard, echoed in the current colours. A Tab is a
// character of the answer like any other (the grammars read it as a blank);
// its echo is blanks up to the next multiple of 8, as the console shows it.
std::string read_line(Display& d, ShowKeys& keys, std::string_view question) {
  const TextFlow flow = d.print_flow();
  std::string line;
  // Where each character's echo began and how many cells it took, so
  // Backspace can take it back even after the echo wrapped or scrolled.
  struct Echo {
    Cursor at;
    uint64_t scrolls;
    int cells;
  };
  std::vector<Echo> echoes;
  while (true) {
    const Key k = keys.wait_key(WaitKind::line, question);
    if (k.code == key_code::enter) break;
    if (k.code == key_code::backspace) {
      if (line.empty()) continue;
      line.pop_back();
      Echo e = echoes.back();
      echoes.pop_back();
      e.at.row -= static_cast<int>(d.scroll_count() - e.scrolls);
      if (e.at.row < 1) continue;  // scrolled off the top: nothing left to erase
      for (int i = 0; i < e.cells; ++i) d.put_cell(e.at.row, e.at.column + i, ' ', d.foreground(), d.background());
      d.place_cursor(e.at);
      continue;
    }
    if ((k.code < 32 && k.code != key_code::tab) || line.size() >= longest_answer) continue;
    if (d.cursor().column > d.text_columns()) d.line_end(flow, d.foreground(), d.background());
    Echo e{d.cursor(), d.scroll_count(), 0};
    line.push_back(static_cast<char>(k.code));
    if (k.code == key_code::tab) {
      // The text's width is a multiple of 8, so the blanks end on this row
      // (at the latest in the pending column past its end).
      do {
        d.write_char(' ', d.foreground(), d.background(), flow);
        ++e.cells;
      } while ((d.cursor().column - 1) % 8 != 0);
    } else {
      d.write_char(k.code, d.foreground(), d.background(), flow);
      e.cells = 1;
    }
    echoes.push_back(e);
  }
  d.line_end(flow, d.foreground(), d.background());
  return line;
}

// The answer did not do: "Redo from start" on a row of its own, then ask
// again with the operation's own prompt.
void redo(Display& d, bool overflowed) {
  if (overflowed) d.print_text("Overflow", true);
  d.print_text("Redo from start", true);
}

}  // namespace

float read_number_answer(Display& display, ShowKeys& keys, std::string_view prompt, std::string_view question) {
  while (true) {
    write_prompt(display, prompt);
    const NumberAnswer a = parse_number_answer(read_line(display, keys, question));
    if (a.kind == NumberAnswer::ok) return a.value;
    redo(display, a.kind == NumberAnswer::overflow);
  }
}

std::string read_text_answer(Display& display, ShowKeys& keys, std::string_view prompt, std::string_view question) {
  while (true) {
    write_prompt(display, prompt);
    if (auto text = parse_text_answer(read_line(display, keys, question))) return *text;
    redo(display, false);
  }
}

}  // namespace whisker
