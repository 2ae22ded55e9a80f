// The console a child program writes to, read back from the picture in each
// screen mode: the teletype rules on the whole screen and the escape
// sequences of the old ANSI console driver.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "services/clock.h"
#include "services/console.h"
#include "services/display.h"
#include "tests/screen_reader.h"
#include "tests/test_support.h"

namespace whisker {
namespace {

using testing::read_cell;
using testing::read_row;
using testing::trim_right;

// Drives bytes into a Console over a real Display and reads the result back from the picture, the
// cursor and the bell count. The parameter is a screen mode, so each TEST_P body runs once per
// mode listed in the instantiation, on a fresh fixture. The helpers place cells and the cursor
// directly on the display, which lets a test set up a screen without relying on the code it
// checks. Expected positions come from rows() and cols() where the grid size matters. Two plain
// tests at the end need one fixed mode, for its pixel rows and its timing.
class ConsoleInMode : public ::testing::TestWithParam<int> {
 protected:
  // Mode 0 is tested on the display as constructed, without a set_mode call.
  void SetUp() override {
    if (GetParam() != 0) display.set_mode(GetParam());
  }
  // Grey (7) on black (0), written past the console, so neither its cursor nor its renditions are
  // involved.
  void put(int row, int column, char ch) { display.put_cell(row, column, static_cast<uint8_t>(ch), 7, 0); }
  void at(int row, int column) { display.place_cursor({row, column}); }
  Cursor cursor() const { return display.cursor(); }
  std::string row_text(int row) const { return trim_right(read_row(display, row)); }
  int rows() const { return display.text_rows(); }
  int cols() const { return display.text_columns(); }

  VirtualClock clock;
  Display display{clock};
  int bells = 0;
  // Members are initialised in declaration order, so clock must stay above display, and display
  // and bells above this.
  Console console{display, [this] { ++bells; }};
};

TEST_P(ConsoleInMode, ACharacterInTheLastColumnMovesOnAtOnce) {
  at(3, cols());
  console.write("X");
  EXPECT_EQ(read_cell(display, 3, cols()).character, 'X');
  EXPECT_EQ(cursor(), (Cursor{4, 1}));
  // From the pending column print_text may leave, the next character starts the next row.
  at(6, cols() + 1);
  // Column cols() + 1 is off the grid; the console has to resolve it to row 7, column 1 before
  // drawing, which leaves the cursor on column 2.
  console.write("y");
  EXPECT_EQ(read_cell(display, 7, 1).character, 'y');
  EXPECT_EQ(cursor(), (Cursor{7, 2}));
}

TEST_P(ConsoleInMode, LineFeedOnTheLastRowScrollsTheWholeScreen) {
  put(1, 1, 'T');
  put(2, 1, 'S');
  put(rows(), 1, 'B');
  at(rows(), 5);
  console.write("\n");
  EXPECT_EQ(row_text(1), "S");
  EXPECT_EQ(row_text(rows() - 1), "B");
  EXPECT_EQ(row_text(rows()), "");
  EXPECT_EQ(cursor(), (Cursor{rows(), 5}));  // a line feed keeps the column
}

// Filling the corner wraps and scrolls in the same write: Z moves up to the row above with the
// rest, and the cursor waits at the start of the blank last row.
TEST_P(ConsoleInMode, TheLastCellOfTheScreenScrollsAtOnce) {
  put(2, 1, 'S');
  at(rows(), cols());
  console.write("Z");
  EXPECT_EQ(row_text(1), "S");
  EXPECT_EQ(read_cell(display, rows() - 1, cols()).character, 'Z');
  EXPECT_EQ(cursor(), (Cursor{rows(), 1}));
}

TEST_P(ConsoleInMode, CarriageReturnBackspaceTabAndBell) {
  at(2, 1);
  console.write("abc\rX");
  EXPECT_EQ(row_text(2), "Xbc");
  // The cursor is on column 2 after the X, so the first backspace reaches column 1 and the other
  // three have no effect.
  console.write("\b\b\b\bY");  // not below column 1
  EXPECT_EQ(row_text(2), "Ybc");
  EXPECT_EQ(cursor(), (Cursor{2, 2}));
  // Tab stops are at columns 1, 9, 17, 25: from column 2 the tab goes to 9, and T leaves the
  // cursor on 10.
  console.write("\tT");
  EXPECT_EQ(cursor(), (Cursor{2, 10}));
  EXPECT_EQ(read_cell(display, 2, 9).character, 'T');
  console.write("\t|\t|");
  EXPECT_EQ(read_cell(display, 2, 17).character, '|');
  EXPECT_EQ(read_cell(display, 2, 25).character, '|');
  at(3, 9);
  console.write("\t.");  // from a tab stop to the next one
  EXPECT_EQ(read_cell(display, 3, 17).character, '.');
  const Cursor before = cursor();
  console.write("\a");
  EXPECT_EQ(bells, 1);
  EXPECT_EQ(cursor(), before);
  // The 16 leading blanks show that the tab drew nothing, and the text ending at the dot that the
  // bell drew no glyph.
  EXPECT_EQ(row_text(3), std::string(16, ' ') + ".");
}

TEST_P(ConsoleInMode, OtherControlBytesAreGlyphs) {
  at(1, 1);
  console.write(std::string("\x01\x1A\x7F", 3));
  EXPECT_EQ(read_cell(display, 1, 1).character, 0x01);
  EXPECT_EQ(read_cell(display, 1, 2).character, 0x1A);
  EXPECT_EQ(cursor(), (Cursor{1, 4}));
}

TEST_P(ConsoleInMode, CursorMovesStayOnTheGrid) {
  console.write("\x1b[5;10H");
  EXPECT_EQ(cursor(), (Cursor{5, 10}));
  console.write("\x1b[2A");
  EXPECT_EQ(cursor(), (Cursor{3, 10}));
  // A missing count means 1.
  console.write("\x1b[B");
  EXPECT_EQ(cursor(), (Cursor{4, 10}));
  console.write("\x1b[3C");
  EXPECT_EQ(cursor(), (Cursor{4, 13}));
  console.write("\x1b[12D");
  EXPECT_EQ(cursor(), (Cursor{4, 1}));
  console.write("\x1b[7;2f");
  EXPECT_EQ(cursor(), (Cursor{7, 2}));
  console.write("\x1b[H");
  EXPECT_EQ(cursor(), (Cursor{1, 1}));
  // Oversized positions and counts stop at the edge of the grid; they neither wrap nor scroll.
  console.write("\x1b[99999;99999H");
  EXPECT_EQ(cursor(), (Cursor{rows(), cols()}));
  console.write("\x1b[99999A\x1b[99999D");
  EXPECT_EQ(cursor(), (Cursor{1, 1}));
  console.write("\x1b[99999B\x1b[99999C");
  EXPECT_EQ(cursor(), (Cursor{rows(), cols()}));
  // Zero is taken as 1, for the row and the column alike.
  console.write("\x1b[0;0H");
  EXPECT_EQ(cursor(), (Cursor{1, 1}));
  // The position saved at 3;4 survives the jump and the q, so P lands there and the cursor ends
  // one column on.
  console.write("\x1b[3;4H\x1b[s\x1b[20;30Hq\x1b[uP");
  EXPECT_EQ(read_cell(display, 3, 4).character, 'P');
  EXPECT_EQ(read_cell(display, 20, 30).character, 'q');
  EXPECT_EQ(cursor(), (Cursor{3, 5}));
}

TEST_P(ConsoleInMode, EraseScreenAndLine) {
  for (int r = 1; r <= rows(); ++r) put(r, 1, '#');
  console.write("\x1b[44m\x1b[2J");
  EXPECT_EQ(cursor(), (Cursor{1, 1}));
  for (int r : {1, rows() / 2, rows()}) {
    EXPECT_EQ(row_text(r), "") << r;
    EXPECT_EQ(read_cell(display, r, cols()).background, 1) << r;  // erased in the background in force
  }
  // Six letters leave the cursor on column 7, three back is 4, and the erase takes column 4
  // onwards without moving the cursor.
  console.write("\x1b[0mabcdef\x1b[3D\x1b[K");
  EXPECT_EQ(row_text(1), "abc");
  EXPECT_EQ(cursor(), (Cursor{1, 4}));
  EXPECT_EQ(read_cell(display, 1, 5).background, 0);
}

TEST_P(ConsoleInMode, Renditions) {
  const bool text = display.mode().text;
  console.write("A\x1b[1;31mB\x1b[0mC\x1b[7mD\x1b[0;5;33mE\x1b[0;42mF\x1b[1;34;47mG\x1b[0;37;40m");
  struct Want {
    int column, character, foreground, background;
  };
  // ANSI numbers red 1 and blue 4, the display the other way round: 31 gives 4, and bold adds 8,
  // so B is 12; 34 with bold gives 1 + 8 = 9. Blinking adds 16 in text mode only, so E is 6 + 16 =
  // 22 there and plain 6 in graphics.
  const Want want[] = {
      {1, 'A', 7, 0},  {2, 'B', 12, 0}, {3, 'C', 7, 0},
      {4, 'D', 0, 7},  {5, 'E', text ? 22 : 6, 0},
      {6, 'F', 7, 2},  {7, 'G', 9, 7},
  };
  for (const Want& w : want) {
    const auto cell = read_cell(display, 1, w.column);
    EXPECT_EQ(cell.character, w.character) << w.column;
    EXPECT_EQ(cell.foreground, w.foreground) << w.column;
    EXPECT_EQ(cell.background, w.background) << w.column;
  }
  EXPECT_EQ(console.foreground(), 7);
  EXPECT_EQ(console.background(), 0);
}

TEST_P(ConsoleInMode, ConcealedTextIsInvisible) {
  console.write("\x1b[8;43mH\x1b[0mI\x1b[8mJ\x1b[1;8mK\x1b[0;31mL");
  // A reset ends the concealing with every other rendition: what follows
  // shows, in light grey or its own colour.
  struct Want {
    int column, character, foreground, background;
  };
  for (const Want& w : {Want{2, 'I', 7, 0}, Want{5, 'L', 4, 0}}) {
    const auto cell = read_cell(display, 1, w.column);
    EXPECT_EQ(cell.character, w.character) << w.column;
    EXPECT_EQ(cell.foreground, w.foreground) << w.column;
    EXPECT_EQ(cell.background, w.background) << w.column;
  }
  EXPECT_EQ(console.foreground(), 4);
  // A text cell still holds the character code, hidden by equal colours. Graphics modes keep only
  // pixels, so there the whole cell must be the background, 43 giving colour 6.
  if (display.mode().text) {
    const TextCell c = display.cell(0, 1, 1);
    EXPECT_EQ(c.character, 'H');
    EXPECT_EQ(c.foreground, c.background);
  } else {
    for (int y = 0; y < display.mode().cell_height; ++y)
      for (int x = 0; x < 8; ++x) ASSERT_EQ(display.pixel(0, x, y), 6) << x << ',' << y;
  }
}

TEST_P(ConsoleInMode, WrapOffOverwritesTheLastColumn) {
  at(3, cols() - 1);
  // With wrap off, b fills the last column and c replaces it.
  console.write("\x1b[=7labc");
  EXPECT_EQ(read_cell(display, 3, cols() - 1).character, 'a');
  EXPECT_EQ(read_cell(display, 3, cols()).character, 'c');
  EXPECT_EQ(row_text(4), "");
  EXPECT_EQ(cursor().row, 3);
  // Wrap is back on: d still goes into the last column, then moves the cursor on, so e starts row
  // 4.
  console.write("\x1b[=7hde");
  EXPECT_EQ(read_cell(display, 3, cols()).character, 'd');
  EXPECT_EQ(read_cell(display, 4, 1).character, 'e');
}

TEST_P(ConsoleInMode, KeyRedefinitionsAreIgnored) {
  // Quoted strings hold letters that would otherwise end the sequence early and spill the rest as
  // text. Only the letter after each final p may show.
  console.write("\x1b[65;66pA\x1b[\"dir\";13pB\x1b[0;68;\"x\"pC\x1b[0;59;'dir';13pD\x1b[0;59;\"dir\";13pE");
  EXPECT_EQ(row_text(1), "ABCDE");
  EXPECT_EQ(cursor(), (Cursor{1, 6}));
}

TEST_P(ConsoleInMode, TheColourFixture) {
  // The fixture has to contain the 0x1A mark, since its position becomes the new length.
  std::string bytes = support::read_file(std::string(WHISKER_SOURCE_DIR) + "/tests/fixtures/colours.asc");
  ASSERT_FALSE(bytes.empty());
  // type stops at the end mark; the console never sees it.
  bytes.resize(bytes.find('\x1A'));
  console.write(bytes);
  const bool text = display.mode().text;
  EXPECT_EQ(row_text(1), "bright white then red");
  EXPECT_EQ(row_text(2), "light blue      after a tab");
  EXPECT_EQ(row_text(3), "blinking brown back to grey");
  EXPECT_EQ(row_text(4), "inverse on blue");
  // A full block in grey on black looks like a grey blank in a picture.
  EXPECT_EQ(row_text(5).substr(1), "\xB2\xB1\xB0 shades");
  EXPECT_EQ(cursor(), (Cursor{6, 1}));
  struct Want {
    int row, column, foreground, background;
  };
  const Want want[] = {
      {1, 1, 15, 0}, {1, 12, 15, 0}, {1, 15, 4, 0}, {1, 21, 4, 0},    // bright white, red
      {2, 1, 9, 0},  {2, 17, 9, 0},  {3, 1, text ? 22 : 6, 0},         // light blue, blinking brown
      {3, 16, 7, 0}, {4, 1, 0, 7},   {4, 9, 7, 1},  {5, 6, 7, 0},     // grey, inverse, on blue
  };
  for (const Want& w : want) {
    const auto cell = read_cell(display, w.row, w.column);
    EXPECT_EQ(cell.foreground, w.foreground) << w.row << ':' << w.column;
    EXPECT_EQ(cell.background, w.background) << w.row << ':' << w.column;
  }
  // The full block: every pixel of its cell in grey.
  if (text) {
    EXPECT_EQ(read_cell(display, 5, 1).character, 0xDB);
  } else {
    // Row 5 covers the pixel lines from 4 to just under 5 cell heights.
    for (int y = 4 * display.mode().cell_height; y < 5 * display.mode().cell_height; ++y)
      for (int x = 0; x < 8; ++x) ASSERT_EQ(display.pixel(0, x, y), 7) << x << ',' << y;
  }
}

// The noise restores a cursor it never saved, and the later passes start from whatever state the
// one before left.
TEST_P(ConsoleInMode, EveryByteKeepsTheCursorOnTheGrid) {
  // Sequences split at every byte and absurd numbers, mixed with text.
  const std::string noise =
      "\x1b[99999;99999Hxy\x1b[99999C\x1b[99999B\n\n\tz\x1b[u\x1b[=7l\x1b[99999Cqq\x1b[=7h\b\x1b[K"
      "\x1b[0;0f\x1b[99999D\x1b[99999A\b\b\x1b[2J\x1b[;H\x1b[;99999H\t\t";
  for (int pass = 0; pass < 3; ++pass)
    for (char ch : noise) {
      // One byte per call, so the cursor is also checked in the middle of each sequence.
      console.write(static_cast<uint8_t>(ch));
      const Cursor c = cursor();
      ASSERT_GE(c.row, 1);
      ASSERT_LE(c.row, rows());
      ASSERT_GE(c.column, 1);
      ASSERT_LE(c.column, cols());
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, ConsoleInMode, ::testing::Values(0, 7, 8, 9, 12),
                         [](const ::testing::TestParamInfo<int>& i) { return "mode" + std::to_string(i.param); });

TEST(Console, ScrollFillsTheNewRowInTheBackgroundInForce) {
  VirtualClock clock;
  Display display(clock);
  display.set_mode(9);
  Console console(display, {});
  display.place_cursor({25, 1});
  console.write("\x1b[41m\n");
  EXPECT_EQ(display.pixel(0, 0, 349), 4);
  EXPECT_EQ(display.pixel(0, 639, 24 * 14), 4);
  EXPECT_EQ(display.pixel(0, 0, 23 * 14), 0);
}

TEST(Console, WritesThroughTheVirtualClock) {
  // One character in mode 12 costs 20 us + 55 ns for each of its 128 pixels.
  VirtualClock clock;
  Display display(clock);
  display.set_mode(12);
  Console console(display, {});
  const int64_t before = clock.now();
  console.write("abcd");
  // That is 20,000 + 7,040 = 27,040 ns a character, 108,160 ns for the four.
  EXPECT_EQ(clock.now() - before, 4 * (20'000 + 55 * 128));
}

}  // namespace
}  // namespace whisker
