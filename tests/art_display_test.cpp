// Art files of the kinds art tools write, shown by the recorder as a user
// would run it: blinking text in the frames, the text mode in VGA cells.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/files/png_io.h"
#include "tests/screen_reader.h"
#include "tests/test_support.h"

namespace whisker {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::string fixture(const std::string& name) {
  return support::read_file(std::string(WHISKER_SOURCE_DIR) + "/tests/fixtures/art/" + name);
}

// The whole show with `art` as the pack's file, recorded into dir/out.
support::ChildRun record(const support::TempDir& dir, const std::string& art, const std::string& keys,
                         std::vector<std::string> extra = {}) {
  write_file(dir / "ko-whisk.asc", art);
  std::vector<std::string> argv = {std::string(WHISKER_BINARY_DIR) + "/whisker-record", "--time", "12:34:56.78",
                                   "--keys", keys, "--out", dir / "out"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  support::ChildOptions o;
  o.dir = dir.str();
  o.unset = {"COMSPEC"};
  o.guard_s = 120;
  return support::run_child(argv, o);
}

using support::FrameRow;
using support::frame_rows;

// A refresh of the 70 Hz modes, in nanoseconds.
constexpr double refresh_ns = 1e9 / 70;

// The blink fixture's title phases in the text-mode frames of scene 5 that
// show `ready` on row `ready_row`: when each phase began, and whether lit.
struct Phase {
  int64_t time_ns;
  bool lit;
};

std::vector<Phase> title_phases(const fs::path& out, int ready_row, const std::string& ready) {
  std::vector<Phase> phases;
  for (const FrameRow& f : frame_rows(out)) {
    if (f.scene != 5 || f.mode != 0) continue;
    IndexedPicture p;
    EXPECT_TRUE(read_indexed_png((out / f.file).string(), p)) << f.file;
    if (testing::text_at(p, 16, ready_row, 1, static_cast<int>(ready.size())) != ready) continue;
    // The blinking title fills row 2 inside the frame, white on red.
    const std::string title = testing::text_at(p, 16, 2, 2, 78);
    const bool lit = title.find("WHISKER #20") != std::string::npos;
    if (!lit) {
      EXPECT_EQ(title, std::string(78, ' ')) << f.file;
    }
    EXPECT_EQ(testing::text_at(p, 16, 2, 1, 1), "\xBA") << "the frame does not blink";
    if (phases.empty() || phases.back().lit != lit) phases.push_back({f.time_ns, lit});
  }
  return phases;
}

void expect_sixteen_refreshes_apart(const std::vector<Phase>& phases) {
  ASSERT_GE(phases.size(), 3u) << "frames of both phases";
  for (size_t i = 2; i < phases.size(); ++i) {
    EXPECT_NE(phases[i].lit, phases[i - 1].lit);
    EXPECT_NEAR(static_cast<double>(phases[i].time_ns - phases[i - 1].time_ns), 16 * refresh_ns, 2.0) << i;
  }
}

std::string blink_art() {
  std::string art = fixture("blink.ans");
  art.resize(art.find('\x1a'));
  return art;
}

TEST(ArtDisplay, BlinkingTextHasFramesOfBothPhasesSixteenRefreshesApart) {
  support::TempDir dir("whisker-art-test");
  // The blink fixture, then an animation that keeps typing the same line at
  // the bottom (as ANSI animations redraw), so the art stays on the screen
  // for several blink phases of virtual time.
  std::string art = blink_art();
  for (int i = 0; i < 300; ++i) art += "\x1b[22;1H\x1b[0;36m" + std::string(70, '~');
  const support::ChildRun r = record(dir, art, " 0\\rn\\r ", {"--frames"});
  ASSERT_EQ(r.status, 0) << r.err;
  expect_sixteen_refreshes_apart(title_phases(dir.path() / "out", 22, std::string(70, '~')));
}

TEST(ArtDisplay, BlinkingGoesOnWhileMoreWaitsForAKey) {
  support::TempDir dir("whisker-art-test");
  // A screen and a half: more stops with the title still on the screen,
  // and the script lets a second pass before the key.
  std::string art = blink_art();
  for (int i = 1; i <= 30; ++i) art += "line " + std::to_string(i) + "\r\n";
  const support::ChildRun r = record(dir, art, " 0\\rs\\r\\p1 \\p1 ", {"--frames"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<Phase> phases = title_phases(dir.path() / "out", 25, "-- More --");
  expect_sixteen_refreshes_apart(phases);
  EXPECT_GE(phases.size(), 4u) << "a second at the prompt holds four phase changes";
}

TEST(ArtDisplay, VgaTextPicturesTheTextModeInNineDotCells) {
  support::TempDir dir("whisker-art-test");
  // A rule of 0xC4 across row 1 and a row of shades on row 2, then the
  // rest of the show.
  const std::string art = std::string(80, '\xC4') + std::string(79, '\xB1') + "\r\n";
  const support::ChildRun r = record(dir, art, " 0\\rn\\r ", {"--vga-text"});
  ASSERT_EQ(r.status, 0) << r.err;
  IndexedPicture text, title;
  ASSERT_TRUE(read_indexed_png((dir.path() / "out" / "scene-5.png").string(), text));
  ASSERT_TRUE(read_indexed_png((dir.path() / "out" / "scene-1.png").string(), title));
  EXPECT_EQ(title.width, 640) << "graphics modes keep their size";
  EXPECT_EQ(title.height, 480);
  ASSERT_EQ(text.width, 720);
  ASSERT_EQ(text.height, 400);
  const auto at = [&](int x, int y) { return text.pixels[static_cast<size_t>(y * text.width + x)]; };
  // The rule's row of the glyph is lit across every column, 9th ones too.
  int rule_y = -1;
  for (int y = 0; y < 16 && rule_y < 0; ++y)
    if (at(0, y) == 7 && at(7, y) == 7) rule_y = y;
  ASSERT_GE(rule_y, 0);
  for (int x = 0; x < 720; ++x) ASSERT_EQ(at(x, rule_y), 7) << x;
  // The shades keep a dark 9th column in every cell.
  for (int c = 0; c < 79; ++c)
    for (int y = 16; y < 32; ++y) ASSERT_EQ(at(c * 9 + 8, y), 0) << c << "," << y;
}

TEST(ArtDisplay, WithoutVgaTextTheTextModeIs640Wide) {
  support::TempDir dir("whisker-art-test");
  const support::ChildRun r = record(dir, std::string(80, '\xC4') + "\r\n", " 0\\rn\\r ");
  ASSERT_EQ(r.status, 0) << r.err;
  IndexedPicture text;
  ASSERT_TRUE(read_indexed_png((dir.path() / "out" / "scene-5.png").string(), text));
  EXPECT_EQ(text.width, 640);
  EXPECT_EQ(text.height, 400);
}

}  // namespace
}  // namespace whisker
