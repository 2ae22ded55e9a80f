// Inputs the fuzz targets found troublesome, kept as plain cases.
#include <gtest/gtest.h>

#include <string>

#include "services/clock.h"
#include "services/console.h"
#include "services/display.h"
#include "tests/cell_readback.h"

namespace whisker {
namespace {

using readback::read_cell;

struct TabWithoutWrap {
  int mode;
  int start_column;
};

class ConsoleTabWithoutWrap : public ::testing::TestWithParam<TabWithoutWrap> {};

// With wrap off (ESC [ = 7 l, or ? 7 l) a tab near the right edge used to
// spin for ever: the blanks could never reach the next tab stop.
TEST_P(ConsoleTabWithoutWrap, EndsInTheLastColumn) {
  VirtualClock clock;
  Display display(clock);
  if (GetParam().mode != 0) display.set_mode(GetParam().mode);
  Console console(display, [] {});
  const int last = display.text_columns();
  display.place_cursor({5, GetParam().start_column});
  display.put_cell(5, last, 'Z', 7, 0);
  console.write("\x1b[?7l\t");
  EXPECT_EQ(display.cursor(), (Cursor{5, last}));
  EXPECT_EQ(read_cell(display, 5, last).character, ' ');
  // Further text overwrites the last column, and wrap comes back on.
  console.write("ab\x1b[=7h\tc");
  EXPECT_EQ(read_cell(display, 5, last).character, ' ');
  EXPECT_EQ(read_cell(display, 6, 1).character, 'c');
  EXPECT_EQ(display.cursor(), (Cursor{6, 2}));
}

INSTANTIATE_TEST_SUITE_P(Modes, ConsoleTabWithoutWrap,
                         ::testing::Values(TabWithoutWrap{0, 75}, TabWithoutWrap{0, 80}, TabWithoutWrap{7, 34},
                                           TabWithoutWrap{12, 79}));

TEST(ConsoleTabWithWrap, StillStopsAtTheNextMultipleOfEight) {
  VirtualClock clock;
  Display display(clock);
  Console console(display, [] {});
  display.place_cursor({2, 3});
  console.write("\t");
  EXPECT_EQ(display.cursor(), (Cursor{2, 9}));
  display.place_cursor({2, 78});
  console.write("\t");
  EXPECT_EQ(display.cursor(), (Cursor{3, 1}));
}

}  // namespace
}  // namespace whisker
