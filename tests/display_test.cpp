// The display's text rules, refusals, pages and costs, checked by reading
// the picture back.
#include "services/display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "services/clock.h"
#include "services/errors.h"
#include "tests/screen_reader.h"

namespace whisker {
namespace {

using testing::colour_at;
using testing::text_at;

// Everything a refused call must leave alone.
struct Snapshot {
  // The zeros only matter until snapshot() has run, as it overwrites all five.
  int mode = 0, active = 0, visual = 0, foreground = 0, background = 0;
  std::array<Cursor, 8> cursors{};
  // One entry per page of the current mode, each a full copy of that page's pixels at one byte per
  // pixel.
  std::vector<std::vector<uint8_t>> pictures;
  // Filled in the text mode only, page by page and row by row. In graphics it stays empty on both
  // sides of a comparison and so never causes a difference.
  std::vector<TextCell> cells;
  // The defaulted comparison goes through every member, and vectors compare by length and then by
  // content. A field added to the struct is therefore compared without further work, but
  // snapshot() must also fill it.
  bool operator==(const Snapshot&) const = default;
};

// Reads through the display's const accessors and copies the pixels into vectors of its own, so a
// later drawing call cannot alter a snapshot already taken. The clock is not part of it; a test
// that cares about time compares that separately.
Snapshot snapshot(const Display& d) {
  Snapshot s;
  s.mode = d.mode().mode;
  s.active = d.active_page();
  s.visual = d.visual_page();
  s.foreground = d.foreground();
  s.background = d.background();
  // The cursors of all eight pages are read even in a mode with fewer pages, such as mode 12 with
  // one. Pictures are read only for pages the mode has.
  for (int p = 0; p < 8; ++p) s.cursors[static_cast<size_t>(p)] = d.page_cursor(p);
  for (int p = 0; p < d.mode().pages; ++p) {
    const Image img = d.page_image(p);
    s.pictures.emplace_back(img.pixels, img.pixels + static_cast<size_t>(img.width * img.height));
    if (d.mode().text)
      for (int r = 1; r <= d.text_rows(); ++r)
        for (int c = 1; c <= d.text_columns(); ++c) s.cells.push_back(d.cell(p, r, c));
  }
  return s;
}

// The code of the run-time error the call raises, 0 for none.
int error_of(const std::function<void()>& call) {
  // Only RunTimeError is caught. An exception of another type leaves this function and fails the
  // test instead of passing for a code.
  try {
    call();
  } catch (const RunTimeError& e) {
    return e.code();
  }
  return 0;
}

// n must not be negative: the cast would turn it into a huge length and the string constructor
// would throw.
std::string spaces(int n) { return std::string(static_cast<size_t>(n), ' '); }

// GoogleTest builds a new fixture for each test, so every test starts with a fresh clock and
// display. Within one test the state carries over from case to case, which is why the loops below
// reset the mode themselves.
class DisplayTest : public ::testing::Test {
 protected:
  // Some text and a drawing on the screen, so a change cannot hide.
  void scribble() {
    // Columns 7 to 14 take the eight letters, which fits the 40 columns of mode 7 as well. The
    // cursor ends at row 3, column 15, away from the home position, so an unwanted cursor reset
    // shows too.
    d.move_cursor(3, 7);
    d.print_text("scribble", false);
    if (!d.mode().text) d.draw_line(0, 0, 50, 30, 4);
  }

  // Must stay above d: members are initialised in the order of declaration, and the display is
  // constructed with this clock. Destruction runs the other way, so the clock also outlives the
  // display.
  VirtualClock clock;
  Display d{clock};
};

TEST_F(DisplayTest, StartsInTheTextModeLightGreyOnBlack) {
  EXPECT_EQ(d.mode().mode, 0);
  EXPECT_EQ(d.text_columns(), 80);
  EXPECT_EQ(d.text_rows(), 25);
  EXPECT_EQ(d.foreground(), 7);
  EXPECT_EQ(d.background(), 0);
  EXPECT_EQ(d.cursor(), (Cursor{1, 1}));
  // The far corner of page 0, to show that the blank cells and their colours reach the end of the
  // screen.
  EXPECT_EQ(d.cell(0, 25, 80), (TextCell{' ', 7, 0}));
}

TEST_F(DisplayTest, ModeTable) {
  struct Row {
    int mode, width, height, columns, rows, cell, pages;
  };
  // The columns follow from cells 8 pixels wide and the rows from the cell height: mode 9 has 640
  // / 8 = 80 columns and 350 / 14 = 25 rows, mode 12 has 480 / 16 = 30 rows.
  for (const Row& r : {Row{7, 320, 200, 40, 25, 8, 8}, Row{8, 640, 200, 80, 25, 8, 4}, Row{9, 640, 350, 80, 25, 14, 2},
                       Row{12, 640, 480, 80, 30, 16, 1}}) {
    SCOPED_TRACE(r.mode);
    d.set_mode(r.mode);
    EXPECT_EQ(d.mode().width, r.width);
    EXPECT_EQ(d.mode().height, r.height);
    EXPECT_EQ(d.text_columns(), r.columns);
    EXPECT_EQ(d.text_rows(), r.rows);
    EXPECT_EQ(d.mode().cell_height, r.cell);
    EXPECT_EQ(d.mode().pages, r.pages);
    // Pages count from 0, so the highest one is pages - 1. In mode 12, with a single page, page 0
    // is accepted and page 1 is refused with error 5.
    EXPECT_EQ(error_of([&] { d.set_mode(r.mode, 0, r.pages - 1); }), 0);
    EXPECT_EQ(error_of([&] { d.set_mode(r.mode, 0, r.pages); }), 5);
  }
}

// A text and where it lands. Every case runs in mode 12 (80 x 30).
struct PrintCase {
  const char* name;
  Cursor from;
  std::string text;
  bool end_line;
  // Column 81 here means the pending column: the last column has been written and the line end has
  // not happened yet.
  Cursor expect_cursor;
  // Row 0 marks a case without visible text, for which only the cursor is checked.
  int row, column;  // where the text's first character must stand
};

TEST_F(DisplayTest, PrintTextWrapAndFitRules) {
  const std::string eighty(80, 'e');
  const std::string long_text(300, 'L');
  // "Whisker #20" has 11 characters. From column 70 they fill columns 70 to 80 exactly; from
  // column 71 only 10 places remain, so the whole text moves to the next row. The 300 characters
  // from column 5 also start on a new row, 9, fill rows 9 to 11 with 240 and put 60 on row 12,
  // which leaves the cursor in column 61.
  const std::vector<PrintCase> cases = {
      {"fits exactly into the rest of the row", {14, 70}, "Whisker #20", false, {14, 81}, 14, 70},
      {"one too long: line end first", {14, 71}, "Whisker #20", false, {15, 12}, 15, 1},
      {"one too long, ending its line", {14, 71}, "Whisker #20", true, {16, 1}, 15, 1},
      {"80 characters from column 1 end one row down", {4, 1}, eighty, true, {5, 1}, 4, 1},
      {"80 characters from column 1 stay pending", {4, 1}, eighty, false, {4, 81}, 4, 1},
      {"a character into the last column leaves the pending column", {6, 80}, "x", false, {6, 81}, 6, 80},
      {"ending the line from the last column advances one row", {6, 80}, "x", true, {7, 1}, 6, 80},
      {"300 characters not from column 1 start on the next row", {8, 5}, long_text, false, {12, 61}, 9, 1},
      {"300 characters from column 1 run on over rows", {8, 1}, long_text, false, {11, 61}, 8, 1},
      {"256 characters from column 2 start on the next row", {8, 2}, std::string(256, 'L'), false, {12, 17}, 9, 1},
      {"an empty text ending its line from column 5", {10, 5}, "", true, {11, 1}, 0, 0},
  };
  for (const PrintCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Setting the mode that is already current keeps the picture. Going through mode 9 makes the
    // next line a real switch, which blanks the page for each case.
    d.set_mode(9);
    d.set_mode(12);
    d.move_cursor(c.from.row, c.from.column);
    d.print_text(c.text, c.end_line);
    EXPECT_EQ(d.cursor(), c.expect_cursor);
    if (c.row == 0) continue;
    // Only the part on the first row is read back. For 300 characters from column 1 that is
    // min(300, 80) = 80; for 11 characters from column 70 it is min(11, 11) = 11.
    const int first_len = std::min<int>(static_cast<int>(c.text.size()), 80 - (c.column - 1));
    EXPECT_EQ(text_at(d, 0, c.row, c.column, first_len), c.text.substr(0, static_cast<size_t>(first_len)));
    EXPECT_EQ(colour_at(d, 0, c.row, c.column), 15);
    // What stands left of the text must still be blank. A text in column 1 has nothing to its
    // left, so there is nothing to read.
    if (c.column > 1) {
      EXPECT_EQ(text_at(d, 0, c.row, 1, c.column - 1), spaces(c.column - 1));
    }
    // When the text moved down, no part of it may have been left on the row where the cursor
    // stood.
    if (c.row != c.from.row) {
      EXPECT_EQ(text_at(d, 0, c.from.row, 1, 80), spaces(80));
    }
  }
}

TEST_F(DisplayTest, FitRuleWritesTheTitleOnTheNextRow) {
  d.set_mode(12);
  // Differs from the 15 that a switch to a graphics mode sets, so the colour check below cannot
  // pass by default.
  d.set_colour(9);
  d.move_cursor(14, 71);
  d.print_text("Whisker #20", true);
  EXPECT_EQ(text_at(d, 0, 15, 1, 11), "Whisker #20");
  // Steps of two visit columns 1, 3, 5, 7, 9 and 11 and so pass over the space in column 8, which
  // has no foreground pixels to read a colour from.
  for (int c = 1; c <= 11; c += 2) EXPECT_EQ(colour_at(d, 0, 15, c), 9) << c;
  EXPECT_EQ(text_at(d, 0, 15, 12, 69), spaces(69));
  EXPECT_EQ(text_at(d, 0, 14, 1, 80), spaces(80));
}

TEST_F(DisplayTest, PendingColumnWrapsOnTheNextCharacter) {
  d.set_mode(12);
  d.move_cursor(6, 80);
  d.print_text("A", false);
  // An ASSERT, because the rest of the test means nothing unless the cursor really stands in the
  // pending column.
  ASSERT_EQ(d.cursor(), (Cursor{6, 81}));
  // Writing on from the pending column: the line end comes first.
  d.print_text("B", false);
  EXPECT_EQ(text_at(d, 0, 6, 80, 1), "A");
  // The blank after the B shows that exactly one character went to the new row.
  EXPECT_EQ(text_at(d, 0, 7, 1, 2), "B ");
  EXPECT_EQ(d.cursor(), (Cursor{7, 2}));
}

TEST_F(DisplayTest, EmptyTextFromThePendingColumnChangesNothing) {
  for (int mode : {12, 0}) {
    SCOPED_TRACE(mode);
    // Starts from the other mode, so that the following call is a real switch and each round
    // begins on a blank screen.
    d.set_mode(mode == 12 ? 0 : 12);
    d.set_mode(mode);
    // Five characters from column 76 fill columns 76 to 80 and leave the cursor pending in column
    // 81.
    d.move_cursor(6, 76);
    d.print_text("12345", false);
    ASSERT_EQ(d.cursor(), (Cursor{6, 81}));
    const Snapshot before = snapshot(d);
    // A snapshot holds no time, so the clock is compared on its own: the empty text must cost
    // nothing either.
    const int64_t t = clock.now();
    d.print_text("", false);
    EXPECT_TRUE(snapshot(d) == before);
    EXPECT_EQ(clock.now(), t);
  }
}

// A line end on the window's last row, or on row R below it, scrolls rows 1
// to R-1 and leaves row R alone.
TEST_F(DisplayTest, LineEndAtTheBottomScrollsTheWindowOnly) {
  // Each mode runs twice. In mode 12, with 30 rows, the line ends once from row 29, the last row
  // of the window, and once from row 30 below it.
  for (int mode : {12, 9, 8, 7, 0})
    for (int bottom_offset : {1, 0}) {
      d.set_mode(mode == 12 ? 9 : 12);
      d.set_mode(mode);
      const int rows = d.text_rows();
      const int from_row = rows - bottom_offset;
      SCOPED_TRACE("mode " + std::to_string(mode) + " from row " + std::to_string(from_row));
      d.move_cursor(1, 1);
      d.print_text("top", true);
      d.print_text("second", true);
      d.move_cursor(rows - 1, 1);
      d.print_text("window", false);
      // Starts in column 3 and ends in column 8, so "end" in column 10 of the same row leaves it
      // readable.
      d.move_cursor(rows, 3);
      d.print_text("status", false);
      d.move_cursor(from_row, 10);
      d.print_text("end", true);
      // Both starting rows lead to the same place: even a line end on the bottom row puts the
      // cursor on the row above it.
      EXPECT_EQ(d.cursor(), (Cursor{rows - 1, 1}));
      // "top" has scrolled off and "second" has moved from row 2 to row 1, so the scroll was by
      // one row exactly.
      EXPECT_EQ(text_at(d, 0, 1, 1, 7), "second ");
      EXPECT_EQ(text_at(d, 0, rows - 1, 1, d.text_columns()), spaces(d.text_columns()));
      if (from_row == rows - 1) {
        // "window" in columns 1 to 6 and "end" in columns 10 to 12 shared the row, so they moved
        // up together.
        EXPECT_EQ(text_at(d, 0, rows - 2, 1, 15), "window   end   ");
        EXPECT_EQ(text_at(d, 0, rows, 1, 10), "  status  ");
      } else {
        EXPECT_EQ(text_at(d, 0, rows - 2, 1, 7), "window ");
        // Here "end" was written on the bottom row, beside "status", and stays there because that
        // row does not scroll.
        EXPECT_EQ(text_at(d, 0, rows, 1, 15), "  status end   ");
      }
    }
}

TEST_F(DisplayTest, TextScrollBlanksTheLastWindowRowInTheCurrentColours) {
  d.move_cursor(24, 1);
  d.print_text("last", false);
  // Set after "last" is written, so that the moved letters (7) and the newly blanked row (21) can
  // be told apart.
  d.set_colour(21);
  d.print_text("", true);
  for (int c = 1; c <= 80; ++c) ASSERT_EQ(d.cell(0, 24, c), (TextCell{' ', 21, 0})) << c;
  // The moved cell keeps the colour it was written in.
  EXPECT_EQ(d.cell(0, 23, 1), (TextCell{'l', 7, 0}));
  EXPECT_EQ(d.cell(0, 25, 1), (TextCell{' ', 7, 0}));
}

TEST_F(DisplayTest, GraphicsScrollMovesPixelsByOneCellHeight) {
  for (int mode : {9, 12, 7}) {
    SCOPED_TRACE(mode);
    d.set_mode(0);
    d.set_mode(mode);
    const int h = d.mode().cell_height;
    // Both ends are the same point, so the line is a single pixel, three lines below the top of
    // text row 6.
    d.draw_line(10, 5 * h + 3, 10, 5 * h + 3, 6);
    d.move_cursor(d.text_rows(), 1);
    d.print_text("R", false);
    const Image before = d.page_image(0);
    // The Image only points to its pixels, so they are copied before the scroll for the comparison
    // afterwards.
    const std::vector<uint8_t> pixels(before.pixels, before.pixels + before.width * before.height);
    // An empty text that ends its line writes no character, so the scroll is the only thing that
    // changes the picture.
    d.move_cursor(d.text_rows() - 1, 1);
    d.print_text("", true);
    const int w = d.mode().width;
    // Rows 2 to R-1 of the picture, one cell height up.
    for (int y = 0; y < (d.text_rows() - 2) * h; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_EQ(d.pixel(0, x, y), pixels[static_cast<size_t>((y + h) * w + x)]) << x << "," << y;
    // In mode 12 the cell height is 16, so the pixel goes from y = 83 to y = 67, and its old place
    // takes the blank from y = 99.
    EXPECT_EQ(d.pixel(0, 10, 4 * h + 3), 6);
    EXPECT_EQ(d.pixel(0, 10, 5 * h + 3), 0);
    // Row R did not move.
    for (int y = (d.text_rows() - 1) * h; y < d.mode().height; ++y)
      for (int x = 0; x < 8; ++x) ASSERT_EQ(d.pixel(0, x, y), pixels[static_cast<size_t>(y * w + x)]);
    EXPECT_EQ(text_at(d, 0, d.text_rows(), 1, 1), "R");
  }
}

TEST_F(DisplayTest, RefusedCallsRaiseErrorFiveAndChangeNothing) {
  struct Case {
    const char* name;
    // The mode in which the call is made, which need not be the one that the call asks for.
    int mode;
    std::function<void(Display&)> call;
  };
  // Page numbers are checked against the mode asked for: page 4 is refused for mode 8, which has 4
  // pages, even when coming from mode 7 with 8. The values of 256 would become 0 if cut down to a
  // byte before the check, and 0 is valid in those places.
  const std::vector<Case> cases = {
      {"move_cursor(0, 5)", 0, [](Display& d) { d.move_cursor(0, 5); }},
      {"move_cursor(3, 0)", 0, [](Display& d) { d.move_cursor(3, 0); }},
      {"move_cursor(3, 81)", 0, [](Display& d) { d.move_cursor(3, 81); }},
      {"move_cursor(26, 1) in 25 rows", 9, [](Display& d) { d.move_cursor(26, 1); }},
      {"move_cursor(26) in 25 rows", 0, [](Display& d) { d.move_cursor(26); }},
      {"move_cursor(31, 1) in 30 rows", 12, [](Display& d) { d.move_cursor(31, 1); }},
      {"move_cursor(3, 41) in 40 columns", 7, [](Display& d) { d.move_cursor(3, 41); }},
      {"set_colour(16) in graphics", 12, [](Display& d) { d.set_colour(16); }},
      {"set_colour(-1) in graphics", 7, [](Display& d) { d.set_colour(-1); }},
      {"set_colour(32) in text", 0, [](Display& d) { d.set_colour(32); }},
      {"set_mode(1)", 12, [](Display& d) { d.set_mode(1); }},
      {"set_mode(13)", 0, [](Display& d) { d.set_mode(13); }},
      {"set_mode(256)", 12, [](Display& d) { d.set_mode(256); }},
      {"set_mode(12, 256)", 12, [](Display& d) { d.set_mode(12, 256); }},
      {"set_mode(7, 0, 256)", 7, [](Display& d) { d.set_mode(7, 0, 256); }},
      {"set_mode(7, 0, 0, 256)", 7, [](Display& d) { d.set_mode(7, 0, 0, 256); }},
      {"set_mode(7, 0, -1)", 7, [](Display& d) { d.set_mode(7, 0, -1); }},
      {"set_mode(7, 0, 8) in mode 7", 7, [](Display& d) { d.set_mode(7, 0, 8); }},
      {"set_mode(7, 0, 0, 8) in mode 7", 7, [](Display& d) { d.set_mode(7, 0, 0, 8); }},
      {"set_mode(12, 0, 1) from mode 0", 0, [](Display& d) { d.set_mode(12, 0, 1); }},
      {"set_mode(9, 0, 0, 2) from mode 12", 12, [](Display& d) { d.set_mode(9, 0, 0, 2); }},
      {"set_mode(8, 0, 4) from mode 7", 7, [](Display& d) { d.set_mode(8, 0, 4); }},
      {"set_mode(0, 0, 8) in mode 0", 0, [](Display& d) { d.set_mode(0, 0, 8); }},
      {"copy_page(2, 2)", 7, [](Display& d) { d.copy_page(2, 2); }},
      {"copy_page(8, 0) in mode 7", 7, [](Display& d) { d.copy_page(8, 0); }},
      {"copy_page(0, 8) in mode 7", 7, [](Display& d) { d.copy_page(0, 8); }},
      {"copy_page(0, 1) in mode 12", 12, [](Display& d) { d.copy_page(0, 1); }},
      {"copy_page(-1, 0) in mode 0", 0, [](Display& d) { d.copy_page(-1, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    d.set_mode(c.mode == 12 ? 9 : 12);
    d.set_mode(c.mode);
    // Active page 2 and visual page 3 are neither zero nor equal, so a refused call that resets
    // either page or ties them together shows up.
    if (c.mode == 7) d.set_mode(7, 0, 2, 3);
    // Neither colour is the mode's default of 7 or 15. Colour 20 is valid in the text mode only,
    // so graphics needs another one.
    d.set_colour(c.mode == 0 ? 20 : 11);
    scribble();
    const Snapshot before = snapshot(d);
    EXPECT_EQ(error_of([&] { c.call(d); }), 5);
    // The error code alone would not show a call that changed something before it raised the
    // error.
    EXPECT_TRUE(snapshot(d) == before);
  }
}

TEST_F(DisplayTest, CursorLimitsAreAccepted) {
  struct Case {
    int mode, row, column;
  };
  for (const Case& c : {Case{0, 25, 1}, Case{9, 25, 80}, Case{12, 30, 80}, Case{7, 25, 40}, Case{8, 1, 1}}) {
    SCOPED_TRACE(c.mode);
    d.set_mode(c.mode);
    EXPECT_EQ(error_of([&] { d.move_cursor(c.row, c.column); }), 0);
    EXPECT_EQ(d.cursor(), (Cursor{c.row, c.column}));
  }
  d.set_mode(12);
  d.move_cursor(5, 33);
  // Without a column the cursor keeps the one it had, 33.
  d.move_cursor(20);
  EXPECT_EQ(d.cursor(), (Cursor{20, 33}));
  // The empty braces leave out the row, which stays 20.
  d.move_cursor({}, 7);
  EXPECT_EQ(d.cursor(), (Cursor{20, 7}));
}

TEST_F(DisplayTest, ColourLimitsAreAccepted) {
  // The text mode takes colours up to 31, graphics modes only up to 15.
  d.set_colour(31);
  EXPECT_EQ(d.foreground(), 31);
  d.set_mode(12);
  d.set_colour(15);
  EXPECT_EQ(d.foreground(), 15);
  // 0 is accepted although it equals the background.
  d.set_colour(0);
  EXPECT_EQ(d.foreground(), 0);
}

// tab_to in the text mode, where the spaces it writes show their colours.
TEST_F(DisplayTest, TabTo) {
  struct Case {
    const char* name;
    Cursor from;
    int target;
    Cursor expect;
    int spaces_from, spaces_to;  // columns of row expect.row overwritten (0: none)
  };
  // Targets above 80 wrap round in steps of 80: 85 becomes 5, 160 stays on 80 and 161 becomes 1. A
  // target below 1 counts as 1. If the cursor is already past the target the line ends first, so
  // from column 20 to 10 the spaces fill columns 1 to 9 of the next row.
  const std::vector<Case> cases = {
      {"tab_to(0) from column 1", {5, 1}, 0, {5, 1}, 0, 0},
      {"tab_to(1) from column 1", {5, 1}, 1, {5, 1}, 0, 0},
      {"tab_to(-7) from column 1", {5, 1}, -7, {5, 1}, 0, 0},
      {"tab_to(85) goes to column 5", {5, 1}, 85, {5, 5}, 1, 4},
      {"tab_to(10) from column 20 ends the line", {5, 20}, 10, {6, 10}, 1, 9},
      {"tab_to(1) from column 3 ends the line", {5, 3}, 1, {6, 1}, 0, 0},
      {"tab_to(30) from column 30 writes nothing", {5, 30}, 30, {5, 30}, 0, 0},
      {"tab_to(80) from column 50", {5, 50}, 80, {5, 80}, 50, 79},
      {"tab_to(160) is column 80", {5, 1}, 160, {5, 80}, 1, 79},
      {"tab_to(161) is column 1", {5, 1}, 161, {5, 1}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    d.set_mode(12);
    d.set_mode(0);
    // Each case ends on row 5 or row 6, so both are filled with X in colour 7. Spaces written by
    // tab_to then stand out by character and by colour 14.
    for (int row : {5, 6}) {
      d.move_cursor(row, 1);
      d.print_text(std::string(80, 'X'), false);
    }
    d.set_colour(14);
    d.move_cursor(c.from.row, c.from.column);
    d.tab_to(c.target);
    EXPECT_EQ(d.cursor(), c.expect);
    for (int col = 1; col <= 80; ++col) {
      // The spaces stop one column before the target. With spaces_from 0 every cell of the row
      // must still hold its X.
      const bool blank = c.spaces_from && col >= c.spaces_from && col <= c.spaces_to;
      const TextCell want = blank ? TextCell{' ', 14, 0} : TextCell{'X', 7, 0};
      ASSERT_EQ(d.cell(0, c.expect.row, col), want) << col;
    }
  }
}

TEST_F(DisplayTest, PageOnlySetModeClearsNothingAndEachPageKeepsItsCursor) {
  d.set_mode(7, 0, 0, 0);
  d.set_colour(3);
  d.print_text("zero", false);
  ASSERT_EQ(d.cursor(), (Cursor{1, 5}));
  // Same mode, other pages: the colour set on page 0 stays in force, while the cursor is the one
  // belonging to page 2.
  d.set_mode(7, 0, 2, 2);
  EXPECT_EQ(d.active_page(), 2);
  EXPECT_EQ(d.visual_page(), 2);
  EXPECT_EQ(d.cursor(), (Cursor{1, 1}));
  EXPECT_EQ(d.foreground(), 3);
  d.move_cursor(4, 3);
  d.print_text("two", true);
  ASSERT_EQ(d.cursor(), (Cursor{5, 1}));
  d.set_mode(7, 0, 0, 0);
  // Back on page 0 the cursor stands after "zero" again, untouched by the writing on page 2.
  EXPECT_EQ(d.cursor(), (Cursor{1, 5}));
  EXPECT_EQ(text_at(d, 0, 1, 1, 5), "zero ");
  EXPECT_EQ(text_at(d, 2, 4, 3, 3), "two");
  EXPECT_EQ(text_at(d, 2, 1, 1, 5), spaces(5));
  d.set_mode(7, 0, 2, 2);
  EXPECT_EQ(d.cursor(), (Cursor{5, 1}));
  EXPECT_EQ(text_at(d, 0, 1, 1, 4), "zero");
  // A visual page apart from the active one; omitted, it follows the active page.
  d.set_mode(7, 0, 3, 0);
  EXPECT_EQ(d.active_page(), 3);
  EXPECT_EQ(d.visual_page(), 0);
  d.set_mode(7, 0, 5);
  EXPECT_EQ(d.visual_page(), 5);
  // With both pages left out they stay as they were, on 5.
  d.set_mode(7);
  EXPECT_EQ(d.active_page(), 5);
  EXPECT_EQ(d.visual_page(), 5);
}

TEST_F(DisplayTest, SetModeOfTheCurrentModeKeepsThePicture) {
  d.set_mode(12);
  d.set_colour(3);
  scribble();
  const Snapshot before = snapshot(d);
  d.set_mode(12);
  EXPECT_TRUE(snapshot(d) == before);
  // An explicit 0 as the second argument has the same effect as leaving it out.
  d.set_mode(12, 0);
  EXPECT_TRUE(snapshot(d) == before);
}

TEST_F(DisplayTest, ModeSwitchBlanksEveryPageAndResetsColours) {
  d.set_mode(7);
  // Marks all eight pages of mode 7, so that the switch has something to clear on each.
  for (int p = 0; p < 8; ++p) {
    d.set_mode(7, 0, p, p);
    d.print_text("page", false);
  }
  d.set_colour(3);
  // The pages given with a switch are checked and used in the new mode. They differ here, so that
  // neither can be mistaken for the other.
  d.set_mode(8, 0, 1, 2);
  EXPECT_EQ(d.active_page(), 1);
  EXPECT_EQ(d.visual_page(), 2);
  for (int p = 0; p < 4; ++p) {
    const Image img = d.page_image(p);
    // The page is blank when the count of zero pixels equals the count of all pixels.
    EXPECT_EQ(std::count(img.pixels, img.pixels + img.width * img.height, 0), img.width * img.height) << p;
    EXPECT_EQ(d.page_cursor(p), (Cursor{1, 1}));
  }
  EXPECT_EQ(d.foreground(), 15);
  d.set_colour(4);
  // On a real switch left-out pages become 0, unlike in a call for the current mode, which keeps
  // them.
  d.set_mode(0);
  EXPECT_EQ(d.foreground(), 7);
  EXPECT_EQ(d.active_page(), 0);
  EXPECT_EQ(d.visual_page(), 0);
  for (int p = 0; p < 8; ++p)
    for (int r : {1, 25}) EXPECT_EQ(d.cell(p, r, 80), (TextCell{' ', 7, 0}));
  // 30 would be refused in mode 9, so the switch must replace it and not carry it over.
  d.set_colour(30);
  d.set_mode(9);
  EXPECT_EQ(d.foreground(), 15);
  d.print_text("A", false);
  // Reads the colour from the drawn pixels, which shows that the reset reaches the drawing and not
  // just the foreground() value.
  EXPECT_EQ(colour_at(d, 0, 1, 1), 15);
}

TEST_F(DisplayTest, ClearScreenInTextModeUsesTheCurrentColours) {
  scribble();
  // Puts a character into the very last cell. The cursor is left pending there, so nothing
  // scrolls.
  d.move_cursor(25, 80);
  d.print_text("Z", false);
  d.set_colour(28);
  d.move_cursor(9, 9);
  d.clear_screen();
  EXPECT_EQ(d.cursor(), (Cursor{1, 1}));
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(d.cell(0, r, c), (TextCell{' ', 28, 0})) << r << "," << c;
  EXPECT_EQ(d.foreground(), 28);
}

TEST_F(DisplayTest, ClearScreenInGraphicsClearsTheActivePageOnly) {
  // Writes on page 1 while page 0 is shown, to leave a text that clearing page 0 must not touch.
  d.set_mode(9, 0, 1, 0);
  d.move_cursor(25, 1);
  d.print_text("one", false);
  d.set_mode(9, 0, 0, 0);
  scribble();
  d.clear_screen();
  EXPECT_EQ(d.cursor(), (Cursor{1, 1}));
  const Image img = d.page_image(0);
  EXPECT_EQ(std::count(img.pixels, img.pixels + img.width * img.height, 0), img.width * img.height);
  EXPECT_EQ(text_at(d, 1, 25, 1, 3), "one");
  // "one" ended in column 4 of row 25; clearing page 0 sends only its own cursor home.
  EXPECT_EQ(d.page_cursor(1), (Cursor{25, 4}));
}

TEST_F(DisplayTest, CopyPageCopiesThePictureOnly) {
  d.set_mode(7, 0, 2, 0);
  d.set_colour(12);
  d.move_cursor(10, 10);
  d.print_text("copied", false);
  d.copy_page(2, 0);
  EXPECT_EQ(text_at(d, 0, 10, 10, 6), "copied");
  EXPECT_EQ(colour_at(d, 0, 10, 10), 12);
  // The target page keeps its own cursor, although the copied text ends in column 16.
  EXPECT_EQ(d.page_cursor(0), (Cursor{1, 1}));
  EXPECT_EQ(d.cursor(), (Cursor{10, 16}));
  EXPECT_EQ(d.active_page(), 2);
  d.set_mode(0);
  d.set_colour(18);
  d.print_text("text", false);
  d.copy_page(0, 7);
  // In the text mode the copy carries the cell's colour along with its character.
  EXPECT_EQ(d.cell(7, 1, 1), (TextCell{'t', 18, 0}));
  EXPECT_EQ(d.page_cursor(7), (Cursor{1, 1}));
}

TEST_F(DisplayTest, TextOverADrawingReplacesTheWholeCell) {
  d.set_mode(12);
  // A filled band through rows 13 to 15 in colour 4.
  for (int y = 12 * 16; y < 15 * 16; ++y) d.draw_line(0, static_cast<float>(y), 639, static_cast<float>(y), 4);
  d.set_colour(10);
  d.move_cursor(14, 10);
  // Columns 10 to 12 of row 14 cover x from 72 to 95 and y from 208 to 223. The space in the
  // middle has to clear its cell as well.
  d.print_text("A b", false);
  EXPECT_EQ(text_at(d, 0, 14, 10, 3), "A b");
  EXPECT_EQ(colour_at(d, 0, 14, 10), 10);
  // A blank has no foreground pixels, so there is no colour to report.
  EXPECT_EQ(colour_at(d, 0, 14, 11), -1);
  // Inside the printed cells nothing of the band is left.
  for (int y = 13 * 16; y < 14 * 16; ++y)
    for (int x = 9 * 8; x < 12 * 8; ++x) {
      const uint8_t p = d.pixel(0, x, y);
      ASSERT_TRUE(p == 0 || p == 10) << x << "," << y;
    }
  // The band shows on either side and above and below.
  EXPECT_EQ(d.pixel(0, 9 * 8 - 1, 13 * 16 + 5), 4);
  // The first pixel right of the last printed cell, x = 96.
  EXPECT_EQ(d.pixel(0, 12 * 8, 13 * 16 + 5), 4);
  EXPECT_EQ(d.pixel(0, 9 * 8 + 3, 13 * 16 - 1), 4);
  EXPECT_EQ(d.pixel(0, 9 * 8 + 3, 14 * 16), 4);
  // A cell of the band reads as a blank in colour 4's background; half a
  // drawing reads as no character at all.
  EXPECT_EQ(text_at(d, 0, 14, 20, 1), " ");
  d.draw_line(0, 20 * 16, 7, 20 * 16 + 7, 4);
  EXPECT_EQ(text_at(d, 0, 21, 1, 1), "?");
  EXPECT_EQ(colour_at(d, 0, 21, 1), -1);
}

TEST_F(DisplayTest, GlyphsInEveryGraphicsMode) {
  for (int mode : {7, 8, 9, 12}) {
    SCOPED_TRACE(mode);
    d.set_mode(mode);
    d.set_colour(13);
    d.move_cursor(2, 3);
    // Starting in column 3, the ordinary characters and the space take columns 3 to 10, the first
    // high code column 11 and the full block column 12, which is x from 88 to 95.
    const std::string text = "Hi, #20 \xB0\xDB";
    d.print_text(text, false);
    EXPECT_EQ(text_at(d, 0, 2, 3, 8), "Hi, #20 ");
    EXPECT_EQ(colour_at(d, 0, 2, 3), 13);
    // Codes above 127 are drawn as their glyphs too: the full block is one
    // solid cell in the foreground.
    const int h = d.mode().cell_height;
    for (int y = h; y < 2 * h; ++y)
      for (int x = 88; x < 96; ++x) ASSERT_EQ(d.pixel(0, x, y), 13);
  }
}

TEST_F(DisplayTest, VirtualCostsOfEachCall) {
  struct Case {
    const char* name;
    int mode;
    std::function<void(Display&)> call;
    int64_t ns;
  };
  // A fixed 20'000 ns plus 55 ns for each of the 8 x 16 pixels of a cell: 27'040 ns.
  const int64_t character_12 = 20'000 + 55 * 8 * 16;
  // The expected costs are written out as products so that each factor can be seen. The eleven
  // characters end their line without a scroll and cost 11 * 27'040 = 297'440 ns, so a line end by
  // itself adds nothing.
  const std::vector<Case> cases = {
      {"clear_screen, mode 12", 12, [](Display& d) { d.clear_screen(); }, 640 * 480 * 55},
      {"clear_screen, mode 7", 7, [](Display& d) { d.clear_screen(); }, 320 * 200 * 55},
      {"clear_screen, text", 0, [](Display& d) { d.clear_screen(); }, 80 * 25 * 250},
      {"one character, mode 12", 12, [](Display& d) { d.print_text("x", false); }, character_12},
      {"one character, mode 7", 7, [](Display& d) { d.print_text("x", false); }, 20'000 + 55 * 8 * 8},
      {"one character, mode 9", 9, [](Display& d) { d.print_text("x", false); }, 20'000 + 55 * 8 * 14},
      {"eleven characters, mode 12", 12, [](Display& d) { d.print_text("Whisker #20", true); }, 11 * character_12},
      {"a mode switch", 0, [](Display& d) { d.set_mode(12); }, 20'000'000},
      {"a page-only set_mode", 7, [](Display& d) { d.set_mode(7, 0, 2, 2); }, 2'000},
      {"set_mode of the current mode", 12, [](Display& d) { d.set_mode(12); }, 2'000},
      {"set_colour", 12, [](Display& d) { d.set_colour(3); }, 2'000},
      {"move_cursor", 12, [](Display& d) { d.move_cursor(3, 3); }, 2'000},
      {"copy_page, mode 7", 7, [](Display& d) { d.copy_page(0, 1); }, 320 * 200 * 110},
      {"copy_page, text", 0, [](Display& d) { d.copy_page(0, 1); }, 80 * 25 * 500},
      {"a scroll in mode 12", 12,
       [](Display& d) {
         // The move costs 2'000 ns. The scroll then moves rows 2 to 29, that is 28 rows of 16
         // lines with 640 pixels, at 110 ns each.
         d.move_cursor(29, 1);
         d.print_text("", true);
       },
       2'000 + 28 * 16 * 640 * 110},
      {"a character and a scroll in mode 7", 7,
       [](Display& d) {
         // Three costs add up: the move, the character with its 8 x 8 pixels, and a scroll of 23
         // rows of 8 lines.
         d.move_cursor(24, 1);
         d.print_text("x", true);
       },
       2'000 + 20'000 + 55 * 64 + 23 * 8 * 320 * 110},
      {"a scroll in the text mode moves cells", 0,
       [](Display& d) {
         // The 23 rows moved hold 80 cells each, at 500 ns a cell, the same rate as in copying a
         // text page.
         d.move_cursor(24, 1);
         d.print_text("", true);
       },
       2'000 + 23 * 80 * 500},
      {"a refused call", 12, [](Display& d) { (void)error_of([&] { d.move_cursor(0, 0); }); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both mode calls come before the clock is read, so their cost stays out of the measured
    // difference.
    d.set_mode(c.mode == 12 ? 9 : 12);
    d.set_mode(c.mode);
    const int64_t t = d.clock().now();
    c.call(d);
    EXPECT_EQ(d.clock().now() - t, c.ns);
  }
}

TEST_F(DisplayTest, RefreshRateFollowsTheMode) {
  // The test reads the rate from its own clock object, so it checks that the display passes each
  // change of mode on to the clock it was given.
  EXPECT_EQ(clock.refresh_rate(), 70);
  d.set_mode(12);
  EXPECT_EQ(clock.refresh_rate(), 60);
  d.set_mode(9);
  EXPECT_EQ(clock.refresh_rate(), 70);
}

}  // namespace
}  // namespace whisker
