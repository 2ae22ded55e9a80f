// whisker-cmd's command line and its "more" filter. The command line splits
// into words that lose nothing but blanks and bars. "more" keeps the
// console's model of the screen: played into the console, its output never
// lets a row scroll off or be cleared away unseen, every prompt starts the
// last row, and the prompts fall in the same places however the bytes
// arrive.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "services/console.h"
#include "services/text_grid.h"
#include "shell/commands.h"

namespace {

using namespace whisker;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
  }
}

constexpr std::string_view prompt_text = "-- More --";

void check_split(std::string_view line) {
  const std::vector<Words> stages = split_pipeline(line);
  size_t bars = 0;
  std::string kept;
  for (const char c : line) {
    if (c == '|') ++bars;
    if (c != '|' && c != ' ' && c != '\t') kept += c;
  }
  check(stages.size() == bars + 1, "one stage per bar, plus one");
  std::string words;
  std::string joined;
  for (const Words& stage : stages) {
    if (&stage != &stages.front()) joined += '|';
    for (const std::string& w : stage) {
      check(!w.empty(), "no empty words");
      check(w.find_first_of(" \t|") == std::string::npos, "words hold no blanks or bars");
      words += w;
      joined += w + ' ';
    }
  }
  check(words == kept, "words keep every other byte, in order");
  check(split_pipeline(joined) == stages, "the split is stable");
}

// The screen as the user sees it through more's output: the console's own
// escape reader and rules on a grid that notes which rows came onto the
// screen or took text since the user last saw it. Where more's output makes
// the screen lose such a row, more has let something scroll by unseen.
class WatchedScreen : public TextGrid {
 public:
  WatchedScreen(int columns, int rows) : columns_(columns), rows_(rows), unseen_(static_cast<size_t>(rows), 0) {}
  int text_columns() const override { return columns_; }
  int text_rows() const override { return rows_; }
  Cursor cursor() const override { return cursor_; }
  void place_cursor(Cursor c) override {
    check(c.row >= 1 && c.row <= rows_ && c.column >= 1 && c.column <= columns_ + 1, "cursor on the screen");
    cursor_ = c;
  }
  bool has_blink() const override { return true; }
  void put_cell(int row, int, uint8_t, int, int) override {
    unseen_[static_cast<size_t>(row - 1)] = 1;
    touched = true;
  }
  void blank_screen(int, int) override {
    for (const uint8_t u : unseen_) check(!u, "a clear wipes away only rows that were seen");
    touched = true;
  }
  void blank_cells(int, int, int, int, int) override { touched = true; }
  void all_seen() { std::fill(unseen_.begin(), unseen_.end(), 0); }
  bool any_unseen() const { return std::find(unseen_.begin(), unseen_.end(), 1) != unseen_.end(); }
  bool touched = false;  // a cell written or erased, a scroll or a clear since it was last cleared

 protected:
  void scroll_up(int bottom_row, int, int) override {
    check(bottom_row == rows_, "the console scrolls the whole screen");
    check(!unseen_.front(), "no row scrolls off the top unseen");
    std::move(unseen_.begin() + 1, unseen_.end(), unseen_.begin());
    unseen_.back() = 1;
    touched = true;
  }
  int wrap_fill_foreground() const override { return 7; }

 private:
  int columns_, rows_;
  Cursor cursor_{};
  std::vector<uint8_t> unseen_;
};

// more's output on the console: every prompt starts the last row and comes
// only with something new on the screen, and nothing scrolls off or is
// cleared away before a prompt has shown it. `prompt_ends` are the output's
// sizes each time more waited for a key, so a prompt is known by where it
// stands, not by its text: art that ends in the prompt's first characters
// would otherwise be taken for the start of a prompt.
void check_on_the_screen(std::string_view output, const std::vector<size_t>& prompt_ends, int columns,
                         int lines) {
  // A screen narrower than the prompt shows as much of it as fits.
  const std::string_view prompt = prompt_text.substr(0, static_cast<size_t>(columns - 1));
  WatchedScreen screen(columns, lines);
  Console console(screen, [] {});
  size_t at = 0;
  // Since the screen last changed: where the first whole sequence (or
  // carriage return) that changed nothing on it began, or npos.
  size_t quiet_from = std::string_view::npos, unit = 0;
  const auto play_to = [&](size_t end) {
    for (; at < end; ++at) {
      const bool was_in_sequence = console.in_sequence();
      if (!was_in_sequence) {
        unit = at;
        screen.touched = false;  // over the whole byte or sequence
      }
      console.write(static_cast<uint8_t>(output[at]));
      if (screen.touched) {
        quiet_from = std::string_view::npos;
      } else if (!console.in_sequence()) {
        const bool quiet = (was_in_sequence && output[unit] == 0x1B) || (unit == at && output[at] == '\r');
        if (!quiet)
          quiet_from = std::string_view::npos;
        else if (quiet_from == std::string_view::npos)
          quiet_from = unit;
      }
    }
  };
  for (const size_t end : prompt_ends) {
    check(end >= at + prompt.size() && output.substr(end - prompt.size(), prompt.size()) == prompt,
          "more waits for a key right after its prompt");
    // What more writes before its prompt: a line end, or a move to the
    // last row (these change nothing on the screen either).
    size_t own = end - prompt.size();
    // The colours of the prompt's own, where the art's are not its row's:
    // ESC [ 0 ; then maybe 1 ; and 5 ; then 3x ; 4y m.
    if (const size_t esc = own > at ? output.rfind('\x1b', own - 1) : std::string_view::npos;
        esc != std::string_view::npos && esc >= at) {
      const std::string_view sgr = output.substr(esc, own - esc);
      std::string_view rest = sgr.starts_with("\x1b[0;") ? sgr.substr(4) : std::string_view();
      if (rest.starts_with("1;")) rest.remove_prefix(2);
      if (rest.starts_with("5;")) rest.remove_prefix(2);
      if (rest.size() == 6 && rest[0] == '3' && rest[2] == ';' && rest[3] == '4' && rest[5] == 'm' &&
          rest[1] >= '0' && rest[1] <= '7' && rest[4] >= '0' && rest[4] <= '7')
        own = esc;
    }
    if (own > at && output[own - 1] == '\r') --own;
    // Only a whole cursor move counts (ESC [ row ; column H): art of its own
    // may hold a lone ESC and, later, a plain "H".
    if (const size_t esc = own > at ? output.rfind('\x1b', own - 1) : std::string_view::npos;
        esc != std::string_view::npos && esc >= at && own - esc >= 3 && output[esc + 1] == '[' &&
                                                        output[own - 1] == 'H' &&
                                                        output.substr(esc + 2, own - esc - 3)
                                                                .find_first_not_of("0123456789;") == std::string_view::npos)
      own = esc;
    play_to(own);
    // The prompt comes right after what last changed the screen (a line
    // end, a wrap), before sequences that only set colours or modes or move
    // the cursor: it stands in the colours of that line end, as a pager
    // that counts lines has it; a run longer than more holds back, and an
    // ESC the console still holds (it draws at the next byte), aside.
    check(quiet_from == std::string_view::npos || own - quiet_from > 1024 || console.after_escape(),
          "the prompt comes before the sequences that only lead up to the next byte");
    play_to(end - prompt.size());
    check(!console.in_sequence(), "the prompt stands outside any sequence");
    check(screen.cursor() == (Cursor{lines, 1}), "the prompt starts the last row");
    check(screen.any_unseen(), "a prompt shows something new");
    console.write(prompt);
    screen.all_seen();
    at = end;
    // The prompt's own line end makes a blank row for the text to go on
    // in, which is no row of the text.
    if (output.substr(at).starts_with("\r\n")) {
      console.write("\r\n");
      screen.all_seen();
      at += 2;
      // Then what builds that row's erased stretches again, puts the
      // cursor back and the art's attributes (cursor moves, erases, colours
      // and a carriage return): more's, not the art's, as far as it can be
      // told; the art's own sequences after a prompt are never quiet to more
      // either.
      for (size_t own = at;;) {
        if (own < output.size() && output[own] == '\r') {
          ++own;
        } else if (output.substr(own).starts_with("\x1b[")) {
          const size_t final = output.find_first_not_of("0123456789;", own + 2);
          if (final == std::string_view::npos || std::string_view("CKmH").find(output[final]) == std::string_view::npos)
            break;
          own = final + 1;
        } else {
          break;
        }
        play_to(own);
      }
    }
    quiet_from = std::string_view::npos;
  }
  play_to(output.size());
}

// Runs the real filter, as the first stage of a command line, with its
// input arriving in the given pieces (each one read), and a space ready
// whenever it waits for a key.
class Pieces : public ByteSource {
 public:
  Pieces(std::string_view bytes, const std::vector<size_t>& pieces) : bytes_(bytes), pieces_(pieces) {}
  size_t read(void* data, size_t size) override {
    if (next_ == pieces_.size()) return 0;
    const size_t n = pieces_[next_++];
    check(n <= size, "a piece fits into one read");
    std::memcpy(data, bytes_.data() + at_, n);
    at_ += n;
    return n;
  }

 private:
  std::string_view bytes_;
  const std::vector<size_t>& pieces_;
  size_t next_ = 0, at_ = 0;
};

class Collect : public ByteSink {
 public:
  WriteResult write(const void* data, size_t size) override {
    text.append(static_cast<const char*>(data), size);
    return WriteResult::written;
  }
  std::string text;
};

// Notes how much more had written each time it waited: where its prompts end.
class Spaces : public KeySource {
 public:
  Spaces(size_t keys, const Collect& output) : left_(keys), output_(output) {}
  KeyKind wait_for_key(std::string_view) override {
    prompt_ends.push_back(output_.text.size());
    if (left_ == 0) return KeyKind::no_more_keys;
    --left_;
    return KeyKind::ordinary;
  }

  std::vector<size_t> prompt_ends;

 private:
  size_t left_;
  const Collect& output_;
};

class NoFiles : public FileSystem {
 public:
  std::unique_ptr<ByteSource> open(const std::string&) override { return nullptr; }
};

struct Paged {
  std::string output;
  std::vector<size_t> prompt_ends;
  bool operator==(const Paged&) const = default;
};

Paged run_more(std::string_view bytes, const std::vector<size_t>& pieces, int columns, int lines, size_t keys) {
  Pieces input(bytes, pieces);
  Collect output;
  Spaces spaces(keys, output);
  NoFiles files;
  const Outcome outcome = interpret("more", ShellIo{input, output, spaces, files, ScreenSize{columns, lines}});
  check(outcome == Outcome::done, "more ends as done at the end of its input");
  return {std::move(output.text), std::move(spaces.prompt_ends)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  check_split(all);

  // The show's text grids: 80 x 25 (modes 0, 8 and 9), 40 x 25 (mode 7),
  // 80 x 30 (mode 12); or any size the environment may give.
  static constexpr int grids[][2] = {{80, 25}, {40, 25}, {80, 25}, {80, 25}, {80, 30}};
  int columns = grids[data[0] % 5][0], lines = grids[data[0] % 5][1];
  if (data[0] & 0x80) {
    columns = 2 + data[1] % 99;
    lines = 2 + (data[0] & 0x3F);
  }
  // The interpreter reads its input 16 KB at a time; keep every piece
  // within one read of it. Art that holds the prompt's own text could not
  // be told from the prompt on the screen.
  const std::string_view bytes = all.substr(2, 32 * 1024);
  if (bytes.find(prompt_text.substr(0, static_cast<size_t>(columns - 1))) != std::string_view::npos) return 0;
  // A key for every prompt there could be.
  const size_t keys = bytes.size() + 1;

  std::vector<size_t> whole;
  for (size_t at = 0; at < bytes.size(); at += 16 * 1024) whole.push_back(std::min<size_t>(16 * 1024, bytes.size() - at));
  const Paged paged = run_more(bytes, whole, columns, lines, keys);
  check_on_the_screen(paged.output, paged.prompt_ends, columns, lines);

  // The same bytes in pieces of 1..64 bytes chosen from the input itself.
  std::vector<size_t> pieces;
  uint32_t seed = data[1] * 2654435761u + static_cast<uint32_t>(size);
  for (size_t at = 0; at < bytes.size();) {
    seed = seed * 1103515245u + 12345u;
    const size_t n = std::min<size_t>(1 + (seed >> 16) % 64, bytes.size() - at);
    pieces.push_back(n);
    at += n;
  }
  check(run_more(bytes, pieces, columns, lines, keys) == paged, "any chunking gives the same prompts");
  return 0;
}
