// "type FILE | more" on the screen the show draws: art written as art tools
// write it, the pager's output played into the console, and the screen read
// back at every prompt.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "services/clock.h"
#include "services/console.h"
#include "services/display.h"
#include "tests/screen_reader.h"
#include "tests/test_support.h"

namespace whisker {
namespace {

const std::string prompt_text = "-- More --";

// The pager's output for `art` on a screen of LINES rows, with a key
// waiting at every prompt.
std::string more_output(const std::string& art, int lines) {
  support::TempDir dir("whisker-paging-test");
  std::ofstream(dir / "art.ans", std::ios::binary) << art;
  std::ofstream(dir / "keys", std::ios::binary) << std::string(200, ' ');
  const std::string command = "cd '" + dir.str() + "' && COLUMNS=80 LINES=" + std::to_string(lines) + " '" +
                              WHISKER_BINARY_DIR + "/whisker-cmd' /C 'type art.ans | more' < keys";
  std::FILE* p = ::popen(command.c_str(), "r");
  if (!p) return {};
  std::string out;
  char buf[4096];
  for (size_t got; (got = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, got);
  ::pclose(p);
  return out;
}

// What the screen shows at each prompt, and at the end.
struct Screen {
  std::vector<std::string> rows;  // trimmed, top first
  Cursor prompt_at{};             // where the prompt's first character stands
};

struct Paging {
  std::vector<Screen> pages;  // one per prompt
  Screen end;
};

Paging play(const std::string& output, int mode) {
  VirtualClock clock;
  Display display(clock);
  if (mode != 0) display.set_mode(mode);
  Console console(display, [] {});
  Paging paging;
  const auto screen = [&] {
    Screen s;
    for (int r = 1; r <= display.text_rows(); ++r) s.rows.push_back(testing::trim_right(testing::read_row(display, r)));
    return s;
  };
  size_t at = 0;
  for (size_t found; (found = output.find(prompt_text, at)) != std::string::npos; at = found + prompt_text.size()) {
    console.write(std::string_view(output).substr(at, found - at));
    const Cursor c = display.cursor();
    console.write(prompt_text);
    paging.pages.push_back(screen());
    paging.pages.back().prompt_at = c;
  }
  console.write(std::string_view(output).substr(at));
  paging.end = screen();
  return paging;
}

std::string esc(const std::string& s) { return "\x1b[" + s; }
std::string two(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// Rows are labelled so a screen says which of them it shows: the first and
// last labelled rows seen, and the label of row 1 when nothing precedes it.
struct Page {
  std::string top;     // what row 1 starts with
  std::string bottom;  // what row 24 (the last above the prompt) starts with
};

struct PagingCase {
  const char* name;
  std::string art;
  std::vector<Page> pages;  // at each prompt
  Page end;                 // the screen after the last byte (rows 1 and 24)
};

void PrintTo(const PagingCase& c, std::ostream* os) { *os << c.name; }

std::string repeat(int n, const std::function<std::string(int)>& row) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += row(i);
  return s;
}

std::string starts(const std::string& row, size_t n) { return row.substr(0, n); }

class PagingTable : public ::testing::TestWithParam<PagingCase> {};

TEST_P(PagingTable, StopsBeforeAnUnseenRowWouldLeaveTheScreen) {
  const PagingCase& c = GetParam();
  const Paging p = play(more_output(c.art, 25), 0);
  ASSERT_EQ(p.pages.size(), c.pages.size());
  for (size_t i = 0; i < p.pages.size(); ++i) {
    SCOPED_TRACE("prompt " + std::to_string(i + 1));
    const Screen& s = p.pages[i];
    EXPECT_EQ(s.prompt_at, (Cursor{25, 1})) << "the prompt starts the last row";
    EXPECT_EQ(s.rows[24], prompt_text);
    EXPECT_EQ(starts(s.rows[0], c.pages[i].top.size()), c.pages[i].top);
    EXPECT_EQ(starts(s.rows[23], c.pages[i].bottom.size()), c.pages[i].bottom);
  }
  EXPECT_EQ(starts(p.end.rows[0], c.end.top.size()), c.end.top);
  EXPECT_EQ(starts(p.end.rows[23], c.end.bottom.size()), c.end.bottom);
}

const std::string x38(38, 'X');

INSTANTIATE_TEST_SUITE_P(
    Art, PagingTable,
    ::testing::Values(
        // Rows reaching column 80 through a cursor-forward run wrap on the
        // screen, and are counted as they wrap.
        PagingCase{"cursor_forward_rows",
                   repeat(30, [](int i) { return esc("40C") + two(i) + std::string(38, 'X'); }),
                   {{std::string(40, ' ') + "01", std::string(40, ' ') + "24"}},
                   {std::string(40, ' ') + "08", std::string(40, ' ') + "30"}},
        // The same with real blanks.
        PagingCase{"blank_rows", repeat(30, [](int i) { return std::string(40, ' ') + two(i) + std::string(38, 'X'); }),
                   {{std::string(40, ' ') + "01", std::string(40, ' ') + "24"}},
                   {std::string(40, ' ') + "08", std::string(40, ' ') + "30"}},
        // A clear starts a new page: what it would wipe away is shown first.
        PagingCase{"clear_midway",
                   esc("2J") + repeat(20, [](int i) { return "A" + two(i) + "\r\n"; }) + esc("2J") +
                       repeat(20, [](int i) { return "B" + two(i) + "\r\n"; }),
                   {{"A01", ""}},
                   {"B01", ""}},
        // A stray ESC before a clear is drawn as its glyph, and the prompt
        // still comes before the clear, at the start of the last row.
        PagingCase{"stray_escape_before_a_clear",
                   repeat(20, [](int i) { return "A" + two(i) + "\r\n"; }) + "\x1b" + esc("2J") + "B01\r\n",
                   {{"A01", ""}},
                   {"B01", ""}},
        // A clear at the very start and right after a prompt has nothing to
        // wipe away that was not seen.
        PagingCase{"clear_after_a_full_page",
                   repeat(24, [](int i) { return "A" + two(i) + "\r\n"; }) + esc("2J") + "B01\r\n",
                   {{"A01", "A24"}},
                   {"B01", ""}},
        // Plain lines: 24 a page, as the old pager did.
        PagingCase{"plain_lines", repeat(50, [](int i) { return "L" + two(i) + "\r\n"; }),
                   {{"L01", "L24"}, {"L25", "L48"}},
                   {"L28", "L50"}},
        // Rows of exactly 80 columns without line ends.
        PagingCase{"eighty_column_rows", repeat(30, [](int i) { return "R" + two(i) + std::string(77, '='); }),
                   {{"R01", "R24"}},
                   {"R08", "R30"}},
        // Unix line ends: a staircase, one row a line, the column kept
        // across the prompt.
        PagingCase{"bare_line_feeds", repeat(30, [](int i) { return "s" + two(i) + "\n"; }),
                   {{"s01", std::string(69, ' ') + "s24"}},
                   {std::string(24, ' ') + "s09", std::string(7, ' ') + "s30"}},
        // Moving up and writing over what is there loses nothing: no prompt.
        PagingCase{"overwrite_upwards",
                   repeat(20, [](int i) { return "U" + two(i) + "\r\n"; }) + esc("20A") +
                       repeat(20, [](int i) { return "V" + two(i) + "\r\n"; }),
                   {},
                   {"V01", ""}},
        // A screen drawn by positions, top to bottom and back: it fits, no prompt.
        PagingCase{"positioned_screen",
                   repeat(24, [](int i) { return esc(std::to_string(i) + ";10H") + "P" + two(i); }) + esc("1;1H") +
                       "top",
                   {},
                   {"top      P01", "         P24"}}),
    [](const ::testing::TestParamInfo<PagingCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ the paged picture against the unpaged one

// A screen of cells that keeps every row the console scrolled off its top:
// the whole picture the art drew, row after row, as tall as it is.
struct Cell {
  uint8_t ch = ' ';
  int fg = 7, bg = 0;
};

// Of 25 rows it is the text screen; of 30, the 640 x 480 mode's, which has
// no blink.
class TallScreen : public TextGrid {
 public:
  explicit TallScreen(int rows) : height_(rows), rows_(static_cast<size_t>(rows), std::vector<Cell>(80)) {}
  int text_columns() const override { return 80; }
  int text_rows() const override { return height_; }
  Cursor cursor() const override { return cursor_; }
  void place_cursor(Cursor c) override { cursor_ = c; }
  bool has_blink() const override { return height_ == 25; }
  void put_cell(int row, int column, uint8_t ch, int fg, int bg) override {
    rows_[static_cast<size_t>(row - 1)][static_cast<size_t>(column - 1)] = {ch, fg, bg};
  }
  void blank_screen(int fg, int bg) override {
    for (auto& row : rows_) row.assign(80, {' ', fg, bg});
  }
  // Where row `row` of the screen stands in the whole picture.
  size_t tall_index(int row) const { return scrolled_off_.size() + static_cast<size_t>(row - 1); }
  std::vector<std::vector<Cell>> picture() const {
    std::vector<std::vector<Cell>> all(scrolled_off_.begin(), scrolled_off_.end());
    all.insert(all.end(), rows_.begin(), rows_.end());
    return all;
  }
  const std::vector<Cell>& row(int r) const { return rows_[static_cast<size_t>(r - 1)]; }

 protected:
  void scroll_up(int, int fg, int bg) override {
    scrolled_off_.push_back(rows_.front());
    rows_.erase(rows_.begin());
    rows_.emplace_back(80, Cell{' ', fg, bg});
  }
  int wrap_fill_foreground() const override { return 7; }

 private:
  int height_;
  std::vector<std::vector<Cell>> rows_;
  std::deque<std::vector<Cell>> scrolled_off_;
  Cursor cursor_{};
};

// Two cells look the same: the same character on the same background, and
// the same foreground where the character has one to show.
bool looks_the_same(const Cell& a, const Cell& b) {
  if (a.ch != b.ch || a.bg != b.bg) return false;
  const bool blank = a.ch == ' ' || a.ch == 0 || a.ch == 255;
  return blank || a.fg == b.fg;
}

std::string differences(const std::vector<std::vector<Cell>>& paged, const std::vector<std::vector<Cell>>& unpaged) {
  std::string d;
  if (paged.size() != unpaged.size())
    d += std::to_string(paged.size()) + " rows paged, " + std::to_string(unpaged.size()) + " unpaged; ";
  for (size_t r = 0; r < std::min(paged.size(), unpaged.size()) && d.size() < 400; ++r)
    for (size_t c = 0; c < 80; ++c)
      if (!looks_the_same(paged[r][c], unpaged[r][c])) {
        const Cell &p = paged[r][c], &u = unpaged[r][c];
        d += "row " + std::to_string(r + 1) + " column " + std::to_string(c + 1) + ": '" + static_cast<char>(p.ch) +
             "' " + std::to_string(p.fg) + "/" + std::to_string(p.bg) + " paged, '" + static_cast<char>(u.ch) + "' " +
             std::to_string(u.fg) + "/" + std::to_string(u.bg) + " unpaged; ";
        break;
      }
  return d;
}

struct ColourCase {
  const char* name;
  std::string art;
};

void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }

class PagingColours : public ::testing::TestWithParam<std::tuple<ColourCase, int>> {};

// Paged, the art draws the same cells as unpaged: every row it ever showed,
// with the prompts' own rows taken out, looks the same; and each prompt
// stands in the colours of the row it is written on, which the line end
// (or the wrap) before it brought.
TEST_P(PagingColours, EveryRowLooksAsUnpagedAndThePromptTakesTheLineEndsColours) {
  const std::string& art = std::get<0>(GetParam()).art;
  const int lines = std::get<1>(GetParam());
  const std::string paged_output = more_output(art, lines);
  ASSERT_NE(paged_output.find(prompt_text), std::string::npos) << "no prompt at all";

  TallScreen unpaged(lines);
  Console(unpaged, [] {}).write(art);

  TallScreen paged(lines);
  Console console(paged, [] {});
  std::vector<size_t> prompt_rows;
  size_t at = 0;
  int prompts = 0;
  for (size_t found; (found = paged_output.find(prompt_text, at)) != std::string::npos;
       at = found + prompt_text.size()) {
    SCOPED_TRACE("prompt " + std::to_string(++prompts));
    console.write(std::string_view(paged_output).substr(at, found - at));
    ASSERT_EQ(paged.cursor(), (Cursor{lines, 1}));
    const Cell fill = paged.row(lines)[prompt_text.size()];
    console.write(prompt_text);
    std::string off;
    for (size_t c = 0; c < prompt_text.size(); ++c)
      if (paged.row(lines)[c].bg != fill.bg) off += std::to_string(c + 1) + " ";
    EXPECT_EQ(off, "") << "the prompt's columns not on its row's background " << fill.bg;
    const Cell& first = paged.row(lines)[0];
    EXPECT_NE(first.fg & 15, first.bg) << "the prompt stands concealed";
    prompt_rows.push_back(paged.tall_index(lines));
  }
  console.write(std::string_view(paged_output).substr(at));
  std::vector<std::vector<Cell>> shown = paged.picture();
  for (auto r = prompt_rows.rbegin(); r != prompt_rows.rend(); ++r) shown.erase(shown.begin() + static_cast<long>(*r));
  // The unpaged picture ends where its last row is; the paged one has as
  // many rows below that as it had prompts, blank.
  std::vector<std::vector<Cell>> drawn = unpaged.picture();
  shown.resize(std::min(shown.size(), drawn.size()));
  EXPECT_EQ(differences(shown, drawn), "");
}

std::string colours(int i) {
  return esc(std::string("0;") + (i % 2 ? "1;" : "") + "3" + std::to_string(i % 7 + 1) + ";4" + std::to_string(i % 8) +
             "m");
}

// Never on black: where a page ends, the row's colour shows.
std::string vivid(int i) {
  return esc(std::string("0;") + (i % 2 ? "1;" : "") + "3" + std::to_string(i % 7 + 1) + ";4" +
             std::to_string((i + 3) % 7 + 1) + "m");
}

INSTANTIATE_TEST_SUITE_P(
    Art, PagingColours,
    ::testing::Combine(
        ::testing::Values(
            // Each line sets its colours right after the line end before it
            // and skips cells, which show the colour that line end filled its
            // row with.
            ColourCase{"colours_right_after_line_ends",
                       repeat(60, [](int i) { return colours(i) + "L" + two(i) + esc("5C") + "x\r\n"; })},
            // Also with the cursor sent back to column 1 first.
            ColourCase{"colours_and_a_carriage_return_after_line_ends",
                       repeat(60, [](int i) { return colours(i) + "\r" + esc("3C") + "L" + two(i) + "\r\n"; })},
            // Rows of 80 columns in a background of their own: each fills the
            // row its wrap scrolls in with that background, which the next
            // row's skipped cells show.
            ColourCase{"rows_filled_by_a_wrap",
                       repeat(60, [](int i) { return colours(i) + esc("2C") + "R" + two(i) + std::string(75, '='); })},
            // Rows of 80 columns, then a reset and a line end: the wrap's row
            // stays empty in the row's colours, the line end's is black.
            ColourCase{"a_wrap_then_a_reset_and_a_line_end",
                       repeat(40,
                              [](int i) { return colours(i) + "W" + two(i) + std::string(77, '-') + esc("0m") + "\r\n"; })},
            // Plain lines ending in a reset: the prompt in the default colours, as before.
            ColourCase{"lines_ending_in_a_reset",
                       repeat(60, [](int i) { return colours(i) + "P" + two(i) + esc("0m") + "\r\n"; })},
            // Colours set inside a line and kept over its line end: the first
            // page ends on the screen's own black row, not on one the art's
            // colours filled, and the prompt's line end must scroll in black.
            ColourCase{"colours_kept_over_line_ends_onto_the_screens_own_row",
                       repeat(60, [](int i) { return "K" + two(i) + vivid(i) + "kept\r\n"; })},
            // A line end in the line's colours brings the last row; a reset
            // and a backspace (or a bell) at column 1, which change nothing
            // on the screen but are no colour sequence, come before the next
            // line: the prompt stands on the coloured row, and the row after
            // it must be coloured too, not black.
            ColourCase{"a_reset_and_a_backspace_after_a_coloured_line_end",
                       repeat(60, [](int i) { return vivid(i) + "B" + two(i) + esc("3C") + "x\r\n" + esc("0m") + "\b"; })},
            ColourCase{"a_reset_and_a_bell_after_a_coloured_line_end",
                       repeat(60, [](int i) { return vivid(i) + "A" + two(i) + esc("3C") + "x\r\n" + esc("0m") + "\a"; })},
            // The row a line end brought, erased from column 21 in another
            // background before the next line: both stretches come back
            // below the prompt.
            ColourCase{"an_erased_stretch_on_the_last_row",
                       repeat(60,
                              [](int i) {
                                return vivid(i) + "E" + two(i) + "\r\n" + esc("20C") + esc("4" + std::to_string((i + 5) % 7 + 1) + "m") +
                                       esc("K") + "\r";
                              })},
            // Lines that mostly go on by a carriage return and a move down,
            // every fifth by a line end: a page stops in the middle of the
            // move to the last row, before the row it brings is written, and
            // after the key the move must end on the row below the prompt,
            // not on it.
            ColourCase{"moves_down_in_place_of_line_ends",
                       repeat(70, [](int i) { return vivid(i) + "D" + two(i) + (i % 5 ? "\r" + esc("B") : "\r\n"); })},
            ColourCase{"moves_down_by_three_after_a_move_up_by_two",
                       repeat(70,
                              [](int i) {
                                return vivid(i) + "U" + two(i) + (i % 5 ? "\r" + esc("2A") + esc("3B") : "\r\n");
                              })},
            // Concealed text: the prompt must still show.
            ColourCase{"concealed_lines", repeat(60, [](int i) { return vivid(i) + esc("8m") + "C" + two(i) + "\r\n"; })}),
        // The text screen, and the 640 x 480 mode's 30 rows.
        ::testing::Values(25, 30)),
    [](const ::testing::TestParamInfo<std::tuple<ColourCase, int>>& info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::to_string(std::get<1>(info.param)) + "_rows";
    });

}  // namespace
}  // namespace whisker
