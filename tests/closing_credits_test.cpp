// The closing credits read back from the screen after every pass of the
// slide, their cost, and a whole recorded show that ends on them.
#include <gtest/gtest.h>


#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/recorder/recorder.h"
#include "host/files/png_io.h"
#include "scenes/show.h"
#include "scenes/scene_list.h"
#include "services/costs.h"
#include "services/errors.h"
#include "services/services.h"
#include "tests/screen_reader.h"
#include "tests/test_support.h"

namespace whisker {
namespace {

constexpr int columns = 80, rows = 30, cell_height = 16;
constexpr int box_colour = 4, slide_colour = 10;
constexpr uint8_t half_block = 0xDE, rule = 0xC4;
constexpr std::string_view credit = "Coded by: ";
constexpr std::string_view handle = " Jon Kade Tobywinks";

// What one text cell shows: its character and, unless blank, its colour.
struct Shown {
  uint8_t ch = ' ';
  int colour = 0;
  bool operator==(const Shown&) const = default;
};

// The screen of mode 12 read back cell by cell against the 8x16 glyphs.
// A cell of one colour on black is the first code whose glyph matches
// (printable ASCII first, so a blank reads as a space); anything else is '?'.
using Screen = std::vector<std::vector<Shown>>;

Screen read_screen(const Picture& p) {
  Screen screen(rows, std::vector<Shown>(columns));
  const testing::CellGrid grid{p.width, p.height, p.pixels.data(), cell_height};
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      const testing::CellReading cell = testing::read_cell(grid, r + 1, c + 1, true);
      Shown& s = screen[static_cast<size_t>(r)][static_cast<size_t>(c)];
      if (cell.character < 0)
        s = {'?', cell.foreground};
      else
        s = {static_cast<uint8_t>(cell.character), cell.character == ' ' ? 0 : cell.foreground};
    }
  return screen;
}

// A screen to compare with: blank, with texts put at 1-based positions.
struct Expected {
  Screen screen = Screen(rows, std::vector<Shown>(columns));
  void put(int row, int column, std::string_view text, int colour) {
    for (size_t i = 0; i < text.size(); ++i) {
      const auto ch = static_cast<uint8_t>(text[i]);
      screen[static_cast<size_t>(row - 1)][static_cast<size_t>(column - 1) + i] = {ch, ch == ' ' ? 0 : colour};
    }
  }
};

std::string row_string(const Screen& s, int row) {
  std::string out;
  for (const Shown& c : s[static_cast<size_t>(row - 1)]) out += static_cast<char>(c.ch);
  return out;
}

void expect_screen(const Screen& got, const Expected& want, const std::string& when) {
  for (int r = 1; r <= rows; ++r)
    for (int c = 1; c <= columns; ++c) {
      const Shown& g = got[static_cast<size_t>(r - 1)][static_cast<size_t>(c - 1)];
      const Shown& w = want.screen[static_cast<size_t>(r - 1)][static_cast<size_t>(c - 1)];
      EXPECT_EQ(g, w) << when << ": row " << r << " column " << c << " shows code " << int(g.ch) << " in colour "
                      << g.colour << ", wanted code " << int(w.ch) << " in colour " << w.colour
                      << "\nrow reads: " << row_string(got, r);
    }
}

const std::string top_line = " ." + std::string(75, '-') + ".";
const std::string bottom_line = " `" + std::string(75, '~') + "'";
const std::string rule_line = std::string(1, char(half_block)) + std::string(77, char(rule)) + char(half_block);
const std::string edge_mark(1, char(half_block));

Expected box() {
  Expected e;
  e.put(1, 1, top_line, box_colour);
  for (int r : {2, 4, 6}) e.put(r, 1, rule_line, box_colour);
  for (int r : {3, 5}) {
    e.put(r, 1, edge_mark, box_colour);
    e.put(r, 79, edge_mark, box_colour);
  }
  e.put(7, 1, bottom_line, box_colour);
  return e;
}

// The screen after pass k: the credit at 61 - k (never left of column 1)
// and the handle at k, the left edge marks drawn again over them.
Expected after_pass(int k) {
  Expected e = box();
  e.put(3, std::max(61 - k, 1), credit, slide_colour);
  e.put(5, k, handle, slide_colour);
  e.put(3, 1, edge_mark, box_colour);
  e.put(5, 1, edge_mark, box_colour);
  return e;
}

// Every counting pause begins a pass, so the trace line of pass k's pause
// (written once it has run) finds the screen as pass k - 1 left it. The
// trace goes through a stream that looks at each line as it is written.
class CreditsHost : public support::TraceWatchingHost {
 public:
  CreditsHost() : TraceWatchingHost({}) {}

  void scene_begins(const SceneInfo& scene, const Display& display) override {
    Recorder::scene_begins(scene, display);
    if (scene.number == 7) {
      display_ = &display;
      if (services) begin_ns = services->clock().now();
    }
  }
  void program_ends(const Display& display) override {
    Recorder::program_ends(display);
    if (services) end_ns = services->clock().now();
    last = take_picture(display);
  }

  Services* services = nullptr;
  std::vector<Picture> before_pass;  // index k: the screen when pass k + 1 begins
  std::optional<Picture> last;
  int64_t begin_ns = -1, end_ns = -1;

 private:
  void trace_line(std::string_view line) override {
    if (line.find("\tcounting_pause\t") != std::string_view::npos && display_)
      before_pass.push_back(take_picture(*display_));
  }
  const Display* display_ = nullptr;
};

using support::parse_trace;
using support::TraceLine;

// The credits as the wireframe hands over to them: mode 7, page 2 shown,
// errors ignored.
struct CreditsRun {
  CreditsRun() : s(host) {
    host.services = &s;
    s.set_mode(7);
    s.ignore_errors();
    s.set_mode(7, 0, 2, 2);
    s.begin_scene(show_scenes()[6]);
    try {
      closing_credits(s);
    } catch (const ProgramEnded& e) {
      status = e.status;
    }
    std::fflush(host.trace());
  }
  CreditsHost host;
  Services s;
  int status = -1;
};

TEST(ClosingCredits, EveryPassReadBack) {
  CreditsRun run;
  EXPECT_EQ(run.status, 0);
  ASSERT_EQ(run.host.before_pass.size(), 61u);
  ASSERT_TRUE(run.host.last);
  for (const Picture& p : run.host.before_pass) ASSERT_EQ(p.mode, 12);

  expect_screen(read_screen(run.host.before_pass[0]), box(), "the box");
  for (int k = 1; k <= 60; ++k)
    expect_screen(read_screen(run.host.before_pass[static_cast<size_t>(k)]), after_pass(k),
                  "after pass " + std::to_string(k));
  const Screen final_screen = read_screen(*run.host.last);
  expect_screen(final_screen, after_pass(61), "at the end");
}

TEST(ClosingCredits, NamedMoments) {
  CreditsRun run;
  ASSERT_EQ(run.host.before_pass.size(), 61u);
  ASSERT_TRUE(run.host.last);
  const Screen first = read_screen(run.host.before_pass[1]);
  const Screen sixtieth = read_screen(run.host.before_pass[60]);
  const Screen last = read_screen(*run.host.last);
  auto text_at = [](const Screen& s, int row, int column, size_t n) {
    return row_string(s, row).substr(static_cast<size_t>(column - 1), n);
  };
  // First pass: the credit at 60-69, the handle at 1-19 with its leading
  // space under the edge mark.
  EXPECT_EQ(text_at(first, 3, 60, 10), credit);
  EXPECT_EQ(text_at(first, 5, 1, 19), edge_mark + std::string(handle.substr(1)));
  EXPECT_EQ(first[4][0], (Shown{half_block, box_colour}));
  EXPECT_EQ(first[4][1], (Shown{'J', slide_colour}));
  // Passes 60 and 61: the credit at column 1, its first letter under the mark.
  for (const Screen* s : {&sixtieth, &last}) {
    EXPECT_EQ(text_at(*s, 3, 1, 10), edge_mark + "oded by: ");
    EXPECT_EQ((*s)[2][0], (Shown{half_block, box_colour}));
    EXPECT_EQ((*s)[2][1], (Shown{'o', slide_colour}));
    EXPECT_EQ((*s)[2][78], (Shown{half_block, box_colour})) << "row 3 keeps its right edge mark";
  }
  // Pass 61: the handle fills 61-79, its last letter over the right edge mark.
  EXPECT_EQ(text_at(last, 5, 61, 19), handle);
  EXPECT_EQ(last[4][78], (Shown{'s', slide_colour}));
  EXPECT_EQ(sixtieth[4][78], (Shown{half_block, box_colour}));

  // tab_to(0) in pass 61 goes to column 1 without writing: no time passes.
  const std::vector<TraceLine> lines = parse_trace(run.host.watched_text());
  int tab_zero = 0;
  for (size_t i = 0; i + 1 < lines.size(); ++i)
    if (lines[i].op == "tab_to" && lines[i].args == "0") {
      ++tab_zero;
      EXPECT_EQ(lines[i].cursor, "3:1");
      EXPECT_EQ(lines[i + 1].time_ns, lines[i].time_ns);
    }
  EXPECT_EQ(tab_zero, 1);

  // end_program goes back to the text screen, which the switch clears.
  const Display& d = run.s.display();
  EXPECT_EQ(d.mode().mode, 0);
  EXPECT_EQ(d.active_page(), 0);
  EXPECT_EQ(d.visual_page(), 0);
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(d.cell(0, r, c), TextCell{}) << r << "," << c;
  EXPECT_EQ(lines.back().op, "end_program");
}

TEST(ClosingCredits, Duration) {
  CreditsRun run;
  ASSERT_GE(run.host.begin_ns, 0);
  ASSERT_GE(run.host.end_ns, 0);
  const int64_t duration = run.host.end_ns - run.host.begin_ns;
  const int64_t character = cost::character_ns + cost::character_per_pixel_ns * 8 * cell_height;
  // The box: a mode switch, the clearing, one colour, nine cursor moves and
  // its 397 characters.
  const int64_t box_chars = 78 + 3 * 79 + 4 + 78;
  const int64_t box_ns = cost::mode_switch_ns + cost::clear_graphics_per_pixel_ns * 640 * 480 +
                         10 * cost::small_call_ns + box_chars * character;
  // Each pass: four moves, four colours, the pause, the blanks tab_to
  // writes (60 - k before the credit, none for tab_to(0); k - 1 before the
  // handle) and the 10 + 1 + 19 + 1 characters.
  int64_t slide_ns = 0;
  for (int k = 1; k <= 61; ++k) {
    const int blanks = std::max(60 - k, 0) + (k - 1);
    slide_ns += 8 * cost::small_call_ns + 5000 * cost::counting_step_ns + (blanks + 31) * character;
  }
  std::printf("closing credits: %lld ns (%.4f s)\n", static_cast<long long>(duration), duration / 1e9);
  EXPECT_EQ(duration, box_ns + slide_ns);
  EXPECT_NEAR(duration / 1e9, 3.2, 0.1);
}

// ---------------------------------------------------------------- a whole show

TEST(RecordedShow, RunsToTheCreditsAndExitsZero) {
  namespace fs = std::filesystem;
  const fs::path recorder = fs::path(WHISKER_BINARY_DIR) / "whisker-record";
  const fs::path interpreter = fs::path(WHISKER_BINARY_DIR) / "whisker-cmd";
  const fs::path art = fs::path(WHISKER_SOURCE_DIR) / "pack" / "ko-whisk.asc";
  if (!fs::exists(interpreter) || !fs::exists(art)) GTEST_SKIP() << "whisker-cmd or the art file is not built yet";
  ASSERT_TRUE(fs::exists(recorder));

  const support::TempDir temp("whisker-show");
  const fs::path dir = temp.path();
  fs::copy_file(art, dir / "ko-whisk.asc");

  // The key for the prompt, mode 2 (the 14-line font), no paging.
  support::ChildOptions o;
  o.dir = dir.string();
  o.unset = {"COMSPEC"};
  const support::ChildRun r =
      support::run_child({recorder.string(), "--time", "12:34:56.78", "--keys", " 2\\rn\\r", "--out", "out"}, o);
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 0) << r.err;

  IndexedPicture scene7;
  ASSERT_TRUE(read_indexed_png((dir / "out" / "scene-7.png").string(), scene7));
  ASSERT_EQ(scene7.width, 640);
  ASSERT_EQ(scene7.height, 480);
  Picture p{12, scene7.width, scene7.height, scene7.pixels};
  expect_screen(read_screen(p), after_pass(61), "scene-7.png");
  // The same picture as the credits alone leave.
  CreditsRun alone;
  ASSERT_TRUE(alone.host.last);
  EXPECT_TRUE(p.pixels == alone.host.last->pixels);

  std::set<int> scenes;
  int previous = 0;
  for (const TraceLine& l : parse_trace(support::read_file((dir / "out" / "trace.tsv").string()))) {
    scenes.insert(l.scene);
    EXPECT_GE(l.scene, previous) << "the scenes come in order";
    previous = l.scene;
  }
  EXPECT_EQ(scenes, (std::set<int>{1, 2, 3, 4, 5, 6, 7}));
}

}  // namespace
}  // namespace whisker
