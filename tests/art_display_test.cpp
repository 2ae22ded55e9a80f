// Art files of the kinds art tools write, shown by the recorder as a user
// would run it: blinking text in the frames, the text mode in VGA cells.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/png_io.h"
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

struct FrameRow {
  int index = 0;
  int64_t time_ns = 0;
  int mode = 0, scene = 0;
  std::string file;
};

std::vector<FrameRow> frame_rows(const fs::path& out) {
  std::vector<FrameRow> rows;
  std::ifstream in(out / "frames.tsv");
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    std::istringstream f(line);
    FrameRow r;
    f >> r.index >> r.time_ns >> r.mode >> r.scene >> r.file;
    rows.push_back(r);
  }
  return rows;
}

// A refresh of the 70 Hz modes, in nanoseconds.
constexpr double refresh_ns = 1e9 / 70;

TEST(ArtDisplay, BlinkingTextHasFramesOfBothPhasesSixteenRefreshesApart) {
  support::TempDir dir("whisker-art-test");
  // The blink fixture, then an animation that keeps typing the same line at
  // the bottom (as ANSI animations redraw), so the art stays on the screen
  // for several blink phases of virtual time.
  std::string art = fixture("blink.ans");
  art.resize(art.find('\x1a'));
  for (int i = 0; i < 300; ++i) art += "\x1b[22;1H\x1b[0;36m" + std::string(70, '~');
  const support::ChildRun r = record(dir, art, " 0\\rn\\r ", {"--frames"});
  ASSERT_EQ(r.status, 0) << r.err;

  // The blinking title fills row 2 inside the frame, white on red.
  struct Phase {
    int64_t time_ns;
    bool lit;
  };
  std::vector<Phase> phases;
  const fs::path out = dir.path() / "out";
  for (const FrameRow& f : frame_rows(out)) {
    if (f.scene != 5 || f.mode != 0) continue;
    IndexedPicture p;
    ASSERT_TRUE(read_indexed_png((out / f.file).string(), p)) << f.file;
    if (testing::text_at(p, 16, 22, 1, 70) != std::string(70, '~')) continue;  // still being drawn
    const std::string title = testing::text_at(p, 16, 2, 2, 78);
    const bool lit = title.find("WHISKER #20") != std::string::npos;
    if (!lit) {
      EXPECT_EQ(title, std::string(78, ' ')) << f.file;
    }
    EXPECT_EQ(testing::text_at(p, 16, 2, 1, 1), "\xBA") << "the frame does not blink";
    EXPECT_EQ(testing::text_at(p, 16, 4, 1, 8), " steady ") << f.file;
    if (phases.empty() || phases.back().lit != lit) phases.push_back({f.time_ns, lit});
  }
  ASSERT_GE(phases.size(), 3u) << "frames of both phases";
  for (size_t i = 2; i < phases.size(); ++i) {
    EXPECT_NE(phases[i].lit, phases[i - 1].lit);
    EXPECT_NEAR(static_cast<double>(phases[i].time_ns - phases[i - 1].time_ns), 16 * refresh_ns, 2.0) << i;
  }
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
