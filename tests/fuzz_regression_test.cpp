// Inputs the fuzz targets found troublesome, kept as plain cases.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "services/clock.h"
#include "services/console.h"
#include "services/display.h"
#include "tests/screen_reader.h"

namespace whisker {
namespace {

using testing::read_cell;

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

// "type file | more" on an 80 x 25 screen with no keys to come: the first
// page, the prompt, and the line end more writes as it gives up.
std::string first_page_of_more(const std::string& name, const std::string& content) {
  const std::string path = ::testing::TempDir() + "/" + name;
  std::ofstream(path, std::ios::binary) << content;
  std::string interpreter = std::string(WHISKER_BINARY_DIR) + "/whisker-cmd";
  std::string slash_c = "/C";
  std::string command = "type " + path + " | more";
  char* argv[] = {interpreter.data(), slash_c.data(), command.data(), nullptr};
  std::string columns = "COLUMNS=80", lines = "LINES=25";
  char* envp[] = {columns.data(), lines.data(), nullptr};

  int screen[2];
  if (::pipe2(screen, O_CLOEXEC) != 0) return "pipe failed";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, screen[1], STDOUT_FILENO);
  pid_t pid = -1;
  const int failed = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  ::close(screen[1]);
  std::string out;
  if (failed == 0) {
    char buf[4096];
    for (ssize_t got; (got = ::read(screen[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(got));
    ::waitpid(pid, nullptr, 0);
  }
  ::close(screen[0]);
  return failed == 0 ? out : "cannot start " + interpreter;
}

std::string repeated(const std::string& line, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += line;
  return text;
}

const std::string prompt_and_give_up = "-- More --\r\n";

struct PagingCase {
  const char* name;
  std::string line;     // repeated 40 times
  size_t shown_before;  // bytes of the file shown before the prompt
};

class MoreCountsAsTheConsoleShows : public ::testing::TestWithParam<PagingCase> {};

// Counted short, these pages would scroll their top rows away unseen.
TEST_P(MoreCountsAsTheConsoleShows, PromptsBeforeTheTopRowScrollsAway) {
  const PagingCase& c = GetParam();
  const std::string content = repeated(c.line, 40);
  EXPECT_EQ(first_page_of_more(std::string(c.name) + ".txt", content),
            content.substr(0, c.shown_before) + prompt_and_give_up);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, MoreCountsAsTheConsoleShows,
    ::testing::Values(
        // 80 glyphs below 32 (the faces) fill a row; with CR LF: two rows a line.
        PagingCase{"faces", std::string(80, '\x01') + "\r\n", 12 * 82},
        // An ESC before anything but '[' is a glyph of its own: 80 glyphs again.
        PagingCase{"lone_escapes", repeated("\x1bQ", 40) + "\r\n", 12 * 82},
        // A bare line feed keeps the column: each line of 79 starts where the
        // last one stopped, so every line wraps once. Twelve lines take 23
        // rows and the 13th wraps into the 24th after 12 of its characters.
        PagingCase{"bare_line_feeds", std::string(79, 'x') + "\n", 12 * 80 + 12},
        // Still right: CR LF lines of 79, one row each.
        PagingCase{"cr_lf", std::string(79, 'y') + "\r\n", 24 * 81}),
    [](const ::testing::TestParamInfo<PagingCase>& info) { return std::string(info.param.name); });

// An ESC inside a key redefinition's quoted text is part of the text, not
// the start of a new sequence. Taken for one, it was where the prompt went:
// inside the still open sequence, where the console swallowed the prompt
// and the rows scrolled off unseen. The line feed that ends the sequence
// here would scroll the unseen top row away, so the prompt comes before the
// sequence's own ESC, and the sequence is not cut.
TEST(MoreAndKeyRedefinitions, PromptsBeforeASequenceWhoseQuotedTextHoldsAnEsc) {
  std::string page;
  for (int i = 1; i <= 24; ++i) page += "L" + std::to_string(i) + "\r\n";
  for (const std::string& sequence : {std::string("\x1b[0;\"a\x1b[2Jb\"\n"), std::string("\x1b[0;'\x1b\x1b'\n")}) {
    SCOPED_TRACE(sequence);
    EXPECT_EQ(first_page_of_more("quoted_escape.txt", page + sequence + "after\r\n"), page + prompt_and_give_up);
  }
}

}  // namespace
}  // namespace whisker
