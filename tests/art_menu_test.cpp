// The menu scene through the recorder: the whole show run as a program in a
// directory holding the pack's art file, with the answers typed from its
// key script; read back from its trace and its scene pictures.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/files/png_io.h"
#include "services/services.h"
#include "services/clock.h"
#include "services/console.h"
#include "services/display.h"
#include "tests/screen_reader.h"
#include "tests/test_support.h"


namespace whisker {
namespace {

using testing::CellGrid;
using testing::trim_right;

using support::TraceLine;

struct Recording {
  // Stays -1 when the recorder could not be started, so a test expecting 0 fails.
  int status = -1;
  std::vector<TraceLine> trace;
  std::string dir;
  // Gives nullopt when the picture cannot be read, so check the result before using it.
  std::optional<IndexedPicture> scene(int n) const {
    IndexedPicture p;
    if (!read_indexed_png(dir + "/out/scene-" + std::to_string(n) + ".png", p)) return std::nullopt;
    return p;
  }
  // Keeps trace order, so front and back are the first and last such call in the scene. An empty
  // result means the scene never made the call.
  std::vector<TraceLine> ops(int scene, const std::string& op) const {
    std::vector<TraceLine> out;
    for (const TraceLine& l : trace)
      if (l.scene == scene && l.op == op) out.push_back(l);
    return out;
  }
};

// The recorder in a fresh directory holding a copy of ko-whisk.asc, with
// COMSPEC unset so the bundled interpreter runs.
class ArtMenu : public ::testing::Test {
 protected:
  // Runs the whole show once and returns when it has ended. The first key in `keys` goes to an
  // earlier scene, so the menu's answers start at the second.
  Recording record(const std::string& keys, const std::string& comspec = {}) {
    // The fixture owns the directory until the test ends, because Recording::scene opens the
    // pictures by path long after this method has returned.
    dirs_.push_back(std::make_unique<support::TempDir>("whisker_art_menu"));
    Recording run;
    run.dir = dirs_.back()->str();
    support::copy_art_file(run.dir);
    support::ChildOptions o;
    o.dir = run.dir;
    o.unset = {"COMSPEC"};
    if (!comspec.empty()) o.set.push_back("COMSPEC=" + comspec);
    const support::ChildRun r = support::run_child(
        {std::string(WHISKER_BINARY_DIR) + "/whisker-record", "--time", "12:34:56.78", "--keys", keys, "--out",
         run.dir + "/out"},
        o);
    if (!r.started) return run;
    run.status = r.status;
    run.trace = support::parse_trace(support::read_file(run.dir + "/out/trace.tsv"));
    return run;
  }

 private:
  std::vector<std::unique_ptr<support::TempDir>> dirs_;
};

// Picks the font height that fits the picture: 200 lines hold 25 rows of 8, 350 hold 25 of 14, and
// 480 hold 30 of 16.
int cell_height_of(const IndexedPicture& p) { return p.height == 200 ? 8 : p.height == 350 ? 14 : 16; }

// Rows count from 1. Trailing blanks are cut, so expected strings must not end in a space, and a
// row holding just a space reads as empty.
std::string picture_row(const IndexedPicture& p, int row) {
  return trim_right(testing::read_row(CellGrid{p.width, p.height, p.pixels.data(), cell_height_of(p)}, row, 1, p.width / 8));
}

// The first-answer mapping and which command each second answer runs.
struct MenuCase {
  // Each \r ends an answer; the spaces after a paged choice are keys for the pager's stops.
  const char* keys;
  const char* mode;     // set_mode's arguments in the trace
  const char* command;  // nullptr: none runs
  // The number as the trace writes it: an empty answer shows as 0.
  const char* mode_answer;
  // The quotes are part of the trace's form of a text.
  const char* stop_answer;
};

class ArtMenuCases : public ArtMenu, public ::testing::WithParamInterface<MenuCase> {};

constexpr const char* plain = "\"type ko-whisk.asc\"";
constexpr const char* paged = "\"type ko-whisk.asc | more\"";

// Checks one pair of answers from the trace alone: what the two questions returned, the single
// mode switch in scene 5, and the command, if one ran.
TEST_P(ArtMenuCases, ModeAndCommand) {
  const MenuCase& c = GetParam();
  SCOPED_TRACE(trace_text(c.keys));
  // The first key ends the typed credit's wait.
  const Recording run = record(std::string(" ") + c.keys);
  EXPECT_EQ(run.status, 0);
  const auto numbers = run.ops(5, "input_number");
  const auto texts = run.ops(5, "input_text");
  ASSERT_FALSE(numbers.empty());
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(numbers.back().result, c.mode_answer);
  EXPECT_EQ(texts[0].args, "\"stopping (S) or no stopping (N)...n/s\"");
  EXPECT_EQ(texts[0].result, c.stop_answer);
  const auto modes = run.ops(5, "set_mode");
  ASSERT_EQ(modes.size(), 1u);
  EXPECT_EQ(modes[0].args, c.mode);
  const auto commands = run.ops(5, "run_command");
  if (c.command) {
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].args, c.command);
    EXPECT_EQ(commands[0].result, "ok");
  } else {
    EXPECT_TRUE(commands.empty());
  }
  // The show goes on to the wireframe whatever was chosen.
  EXPECT_FALSE(run.ops(6, "set_mode").empty());
}

// Only exactly 1, 2 and 3 choose modes 8, 9 and 12; 1.5, -1 and 12 fall back to mode 0. The second
// answer is compared whole and in either case, so S pages and N does not, while "ns", "ss" and an
// empty answer run nothing. In the x row the first line is refused and 1 is taken on the second
// asking.
INSTANTIATE_TEST_SUITE_P(
    Answers, ArtMenuCases,
    ::testing::Values(MenuCase{"0\rn\r", "0 - - -", plain, "0", "\"n\""},
                      MenuCase{"1\rs\r        ", "8 - - -", paged, "1", "\"s\""},
                      MenuCase{"2\rs\r        ", "9 - - -", paged, "2", "\"s\""},
                      MenuCase{"3\rS\r        ", "12 - - -", paged, "3", "\"S\""},
                      MenuCase{"2\rN\r", "9 - - -", plain, "2", "\"N\""},
                      MenuCase{"4\rn\r", "0 - - -", plain, "4", "\"n\""},
                      MenuCase{"1.5\rn\r", "0 - - -", plain, "1.5", "\"n\""},
                      MenuCase{"-1\rn\r", "0 - - -", plain, "-1", "\"n\""},
                      MenuCase{"12\rn\r", "0 - - -", plain, "12", "\"n\""},
                      MenuCase{"\rn\r", "0 - - -", plain, "0", "\"n\""},
                      MenuCase{"x\r1\r n \r", "8 - - -", plain, "1", "\"n\""},
                      MenuCase{"1\r\r", "8 - - -", nullptr, "1", "\"\""},
                      MenuCase{"1\rns\r", "8 - - -", nullptr, "1", "\"ns\""},
                      MenuCase{"1\rx\r", "8 - - -", nullptr, "1", "\"x\""},
                      MenuCase{"3\rss\r", "12 - - -", nullptr, "3", "\"ss\""}));

TEST_F(ArtMenu, AnUnreadableFirstAnswerIsAskedForAgain) {
  const Recording run = record(" x\r2\rn\r");
  ASSERT_EQ(run.status, 0);
  const auto numbers = run.ops(5, "input_number");
  ASSERT_EQ(numbers.size(), 1u);  // one call; it asked twice inside
  EXPECT_EQ(numbers[0].result, "2");
  EXPECT_EQ(run.ops(5, "set_mode")[0].args, "9 - - -");
}

// The second question is still asked after a 9, so the script must answer it before the show can
// end.
TEST_F(ArtMenu, NineEndsTheShowThereWithTheMenuOnScreen) {
  const Recording run = record(" 9\rn\r");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.ops(5, "run_command").empty());
  EXPECT_TRUE(run.ops(5, "set_mode").empty());
  EXPECT_EQ(run.ops(5, "end_program").size(), 1u);
  for (const TraceLine& l : run.trace) EXPECT_LE(l.scene, 5) << l.op;
  // The picture the scene left, before the end switched back: the menu in mode 12.
  const auto p = run.scene(5);
  ASSERT_TRUE(p);
  ASSERT_EQ(p->width, 640);
  ASSERT_EQ(p->height, 480);
  // The "? " after each question comes from the input call, not from the question's own text. The
  // empty last entry checks that nothing was printed below the answers.
  const char* lines[] = {
      "..ok ok...",
      " here's the problem..i suck at coding =)",
      " well no...i'm using drabblekit...enough said",
      " i can't figure out how to make a scrollable ansi viewer",
      " it's impossible...",
      " so..instead i can give it 2 you in 3 diffrent screen fonts",
      " and 2 modes *stopping every 25 lines, and no stopping*...",
      " so here...",
      "",
      " --( i would just use..ummm..glyphvue...SHH! don't tell! )--",
      "",
      "please select a screen mode (0-3)...9 to exit? 9",
      "stopping (S) or no stopping (N)...n/s? n",
      "",
  };
  for (int r = 1; r <= 14; ++r) EXPECT_EQ(picture_row(*p, r), lines[r - 1]) << "row " << r;
  // Message lines in 7 and 9, the questions in 8.
  auto colour_at = [&](int row, int column) {
    return testing::read_cell(CellGrid{640, p->height, p->pixels.data(), 16}, row, column).foreground;
  };
  EXPECT_EQ(colour_at(1, 1), 7);
  // Column 2, because this line opens with a space, which has no foreground dots to read.
  EXPECT_EQ(colour_at(8, 2), 7);
  EXPECT_EQ(colour_at(10, 2), 9);
  EXPECT_EQ(colour_at(12, 1), 8);
  // The question fills columns 1 to 45 and "? " 46 and 47, which puts the typed 9 at 48.
  EXPECT_EQ(colour_at(12, 48), 8);  // the answer's echo
  EXPECT_EQ(colour_at(13, 1), 8);
}

TEST_F(ArtMenu, TheColoursOfTheMessageInTheTrace) {
  const Recording run = record(" 3\r\r");
  ASSERT_EQ(run.status, 0);
  // The scene's calls in order, colours and prints only.
  std::vector<std::string> seen;
  for (const TraceLine& l : run.trace)
    if (l.scene == 5 && (l.op == "set_colour" || l.op == "print_text")) seen.push_back(l.op + " " + l.args);
  // Three colours and twelve prints, one print for each of screen rows 1 to 12. The empty second
  // answer runs no command.
  ASSERT_EQ(seen.size(), 15u);
  EXPECT_EQ(seen[0], "set_colour 7");
  EXPECT_EQ(seen[1], "print_text \"..ok ok...\" true");
  for (int i = 2; i <= 9; ++i) EXPECT_EQ(seen[static_cast<size_t>(i)].substr(0, 13), "print_text \" ") << i;
  EXPECT_EQ(seen[10], "set_colour 9");
  EXPECT_EQ(seen[11].substr(0, 16), "print_text \" --(");
  EXPECT_EQ(seen[12], "print_text \" \" true");
  EXPECT_EQ(seen[13], "set_colour 8");
  // The false leaves the line open, so the answer is typed on the same row.
  EXPECT_EQ(seen[14], "print_text \"please select a screen mode (0-3)...9 to exit\" false");
}

// What `type` of the art file leaves on a mode 9 screen, without any paging.
std::vector<std::string> typed_art_screen() {
  std::string bytes = support::read_file(support::art_file());
  // Cuts the file at its end-of-file mark, where `type` stops. The art must contain the mark:
  // without it find returns npos and resize throws.
  bytes.resize(bytes.find('\x1A'));
  VirtualClock clock;
  Display d(clock);
  d.set_mode(9);
  Console console(d, {});
  console.write(bytes);
  std::vector<std::string> rows;
  for (int r = 1; r <= 25; ++r) rows.push_back(trim_right(testing::read_row(d, r)));
  return rows;
}

// Compares the paged screen with the same art written straight to a console. Paging may shift the
// rows, so the two are lined up by their last text and not by row number.
TEST_F(ArtMenu, TwoAndSEndsTheSceneWithTheArtsLastScreenful) {
  const Recording run = record(" 2\rs\r        ");
  ASSERT_EQ(run.status, 0);
  const auto p = run.scene(5);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->width, 640);
  EXPECT_EQ(p->height, 350);
  std::vector<std::string> shown;
  for (int r = 1; r <= 25; ++r) shown.push_back(picture_row(*p, r));
  const std::vector<std::string> typed = typed_art_screen();
  // Bottom-aligned: the last non-empty rows of both screens agree.
  auto last_text = [](const std::vector<std::string>& rows) {
    // Ends at -1 for a blank screen, which the checks below turn into a failure.
    int last = static_cast<int>(rows.size()) - 1;
    while (last >= 0 && rows[static_cast<size_t>(last)].empty()) --last;
    return last;
  };
  const int a = last_text(shown), b = last_text(typed);
  // At least 10 keeps the index a - k at 1 or more for the ten rows compared.
  ASSERT_GE(a, 10);
  ASSERT_GE(b, 10);
  for (int k = 0; k < 10; ++k)
    EXPECT_EQ(shown[static_cast<size_t>(a - k)], typed[static_cast<size_t>(b - k)]) << "row " << a - k + 1;
  // Each prompt of the pager must have been wiped before the art went on.
  for (const std::string& row : shown) EXPECT_EQ(row.find("-- More --"), std::string::npos) << row;
  EXPECT_NE(std::string(shown[0] + shown[1] + shown[2]).find("Whisker #20"), std::string::npos);
}

TEST_F(ArtMenu, AMissingInterpreterEndsTheShowWithTheReport) {
  // The k answers the "Hit any key" line of the report.
  const Recording run = record(" 3\rn\rk", "/nonexistent/command.exe");
  EXPECT_EQ(run.status, 0);
  const auto commands = run.ops(5, "run_command");
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].result, "error 5");
  EXPECT_EQ(run.ops(5, "end_program").size(), 1u);
  EXPECT_TRUE(run.ops(6, "set_mode").empty());
  // The report on the screen the scene left (mode 12), before the end cleared it.
  const auto p = run.scene(5);
  ASSERT_TRUE(p);
  ASSERT_EQ(p->height, 480);
  const std::string report = picture_row(*p, 1);
  const std::string head = "Illegal function call in module WHISKER at address ";
  EXPECT_EQ(report.substr(0, head.size()), head);
  // The address itself is not fixed here; the test only asks that something follows the heading.
  EXPECT_GT(report.size(), head.size());
  EXPECT_EQ(picture_row(*p, 2), "Hit any key to return to system");
}

}  // namespace
}  // namespace whisker
