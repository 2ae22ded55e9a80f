// "type FILE | more" on the screen the show draws: art written as art tools
// write it, the pager's output played into the console, and the screen read
// back at every prompt.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <fstream>
#include <string>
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

}  // namespace
}  // namespace whisker
