// whisker-record run through its command line, as a user runs it, and the
// key script it reads.
#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/recorder/key_script.h"
#include "host/files/png_io.h"
#include "host/recorder/wav_writer.h"
#include "services/display.h"
#include "tests/screen_reader.h"
#include "tests/test_support.h"


namespace whisker {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string errors;
};

// Runs the recorder in `dir` with no standard input and its messages kept.
Outcome record(const fs::path& dir, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {std::string(WHISKER_BINARY_DIR) + "/whisker-record"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  support::ChildOptions o;
  o.dir = dir.string();
  const support::ChildRun r = support::run_child(argv, o);
  return {r.exited ? r.status : -1, r.err};
}

// Every test's files in a directory of its own.
struct TempDir : support::TempDir {
  TempDir() : support::TempDir("whisker-record-test") {}
};

std::vector<std::string> split(const std::string& s, char by) {
  std::vector<std::string> out;
  std::string field;
  std::stringstream in(s);
  while (std::getline(in, field, by)) out.push_back(field);
  if (!s.empty() && s.back() == by) out.emplace_back();
  return out;
}

// One run of the whole show at a fixed time, shared by the checks below.
class RecorderRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    // Enough keys for every wait of the show: the key after the credit, the
    // two answers and a few for the pager.
    outcome_ = new Outcome(record(dir_->path(), {"--time", "12:34:56.78", "--out", "out/nested",
                                                 "--keys", " 2\\rs\\r          "}));
  }
  static void TearDownTestSuite() {
    delete outcome_;
    delete dir_;
  }
  static fs::path out() { return dir_->path() / "out" / "nested"; }
  static std::vector<std::vector<std::string>> trace_rows() {
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(out() / "trace.tsv");
    std::string line;
    while (std::getline(in, line)) rows.push_back(split(line, '\t'));
    return rows;
  }

  static TempDir* dir_;
  static Outcome* outcome_;
};
TempDir* RecorderRun::dir_ = nullptr;
Outcome* RecorderRun::outcome_ = nullptr;

TEST_F(RecorderRun, EndsWellOrOnlyForWantOfKeys) {
  if (outcome_->status == 3) {
    EXPECT_NE(outcome_->errors.find("ran out of keys"), std::string::npos) << outcome_->errors;
  } else {
    EXPECT_EQ(outcome_->status, 0) << outcome_->errors;
  }
  EXPECT_TRUE(fs::is_regular_file(out() / "trace.tsv"));
  EXPECT_TRUE(fs::is_regular_file(out() / "scene-1.png"));
}

TEST_F(RecorderRun, SceneOnePictureShowsTheLastFrameInTheTracedColour) {
  int colour = -1;
  for (const auto& row : trace_rows())
    if (row.size() >= 4 && row[1] == "1" && row[2] == "set_colour") colour = std::stoi(row[3]);
  ASSERT_GE(colour, 1);
  ASSERT_LE(colour, 14);

  IndexedPicture p;
  ASSERT_TRUE(read_indexed_png((out() / "scene-1.png").string(), p));
  EXPECT_EQ(p.width, 640);
  EXPECT_EQ(p.height, 480);
  ASSERT_EQ(p.palette.size(), 16u);
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(p.palette[i], default_palette[i]) << i;
  EXPECT_EQ(testing::text_at(p, 16, 14, 1, 80), "o" + std::string(79, ' '));
  EXPECT_EQ(testing::colour_at(p, 16, 14, 1), colour);
  for (int r = 1; r <= 30; ++r) {
    if (r != 14) {
      EXPECT_EQ(testing::text_at(p, 16, r, 1, 80), std::string(80, ' ')) << r;
    }
  }
}

TEST_F(RecorderRun, TraceHeaderAndColumns) {
  const auto rows = trace_rows();
  ASSERT_GT(rows.size(), 1u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"time_ns", "scene", "op", "args", "result", "cursor"}));
  const std::regex number("-?[0-9]+");
  const std::regex cursor("[0-9]+:[0-9]+");
  long long last_time = 0;
  int last_scene = 0;
  for (size_t i = 1; i < rows.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(i + 1));
    const auto& r = rows[i];
    ASSERT_EQ(r.size(), 6u);
    ASSERT_TRUE(std::regex_match(r[0], number));
    EXPECT_GE(std::stoll(r[0]), last_time);
    last_time = std::stoll(r[0]);
    const int scene = std::stoi(r[1]);
    EXPECT_GE(scene, last_scene);
    EXPECT_LE(scene, 7);
    last_scene = scene;
    EXPECT_FALSE(r[2].empty());
    EXPECT_TRUE(std::regex_match(r[5], cursor)) << r[5];
  }
}

TEST_F(RecorderRun, SceneOneIsTheMarquee) {
  std::vector<std::vector<std::string>> scene1;
  for (const auto& row : trace_rows())
    if (row.size() == 6 && row[1] == "1") scene1.push_back(row);
  ASSERT_EQ(scene1.size(), 5u + 92u * 4u);
  EXPECT_EQ(scene1[0], (std::vector<std::string>{"0", "1", "set_mode", "12 - - -", "ok", "1:1"}));
  EXPECT_EQ(scene1[1][2], "time_of_day");
  EXPECT_EQ(scene1[1][4], "45296.78125");
  EXPECT_EQ(scene1[2][2], "seed_random");
  EXPECT_EQ(scene1[2][3], "45296.78125");
  EXPECT_EQ(scene1[3][2], "next_random");
  EXPECT_EQ(scene1[3][4], "0.385280787944793701171875");
  EXPECT_EQ(scene1[4][2], "set_colour");
  EXPECT_EQ(scene1[4][3], "5");
  const char* ops[] = {"clear_screen", "move_cursor", "print_text", "short_pause"};
  for (size_t i = 5; i < scene1.size(); ++i) EXPECT_EQ(scene1[i][2], ops[(i - 5) % 4]) << i;
  EXPECT_EQ(scene1[6][3], "14 80");
  EXPECT_EQ(scene1[7][3], "\"W\" true");
  EXPECT_EQ(scene1.back()[2], "short_pause");
  EXPECT_EQ(scene1[scene1.size() - 2][3], "\"o\" true");
}

TEST(Recorder, UsageErrorsExitWithTwo) {
  TempDir dir;
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"no --out", {"--time", "12:34:56.78"}},
      {"--out without a directory", {"--out"}},
      {"--time without seconds", {"--out", "o", "--time", "12:34"}},
      {"--time with hour 24", {"--out", "o", "--time", "24:00:00.00"}},
      {"--time with minute 60", {"--out", "o", "--time", "12:60:00.00"}},
      {"--time with one hundredths digit", {"--out", "o", "--time", "12:34:56.7"}},
      {"--time with three hundredths digits", {"--out", "o", "--time", "12:34:56.789"}},
      {"--time with letters", {"--out", "o", "--time", "ab:cd:ef.gh"}},
      {"--time with a sign", {"--out", "o", "--time", "+1:34:56.78"}},
      {"--time with a blank for a digit", {"--out", "o", "--time", " 1:34:56.78"}},
      {"--time with a signed hundredths", {"--out", "o", "--time", "12:34:56.+7"}},
      {"--keys with an unknown escape", {"--out", "o", "--keys", "a\\qb"}},
      {"--keys with a short \\x", {"--out", "o", "--keys", "\\x4"}},
      {"--keys with a lone backslash", {"--out", "o", "--keys", "ab\\"}},
      {"--keys with \\x00 at the end", {"--out", "o", "--keys", "a\\x00"}},
      {"--keys without a text", {"--out", "o", "--keys"}},
      {"an unknown option", {"--out", "o", "--fast"}},
      {"a stray argument", {"--out", "o", "extra"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = record(dir.path(), c.args);
    EXPECT_EQ(o.status, 2);
    // One line saying what is wrong, then where to read more.
    EXPECT_NE(o.errors.rfind("whisker-record: ", 0), std::string::npos) << o.errors;
    EXPECT_NE(o.errors.find("\nTry 'whisker-record --help' for more information.\n"), std::string::npos) << o.errors;
    EXPECT_EQ(std::count(o.errors.begin(), o.errors.end(), '\n'), 2) << o.errors;
    // Nothing is written for options it cannot use.
    EXPECT_FALSE(fs::exists(dir.path() / "o"));
  }
}

TEST(Recorder, AnOutputThatIsNotADirectoryExitsWithOne) {
  TempDir dir;
  std::ofstream(dir.path() / "file") << "x";
  const Outcome o = record(dir.path(), {"--out", "file", "--time", "01:02:03.04"});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.errors.find("file"), std::string::npos) << o.errors;
}

TEST(Recorder, RunningOutOfKeysSaysWhereAndExitsWithThree) {
  TempDir dir;
  const Outcome o = record(dir.path(), {"--out", "o", "--time", "23:59:59.99", "--keys", ""});
  EXPECT_EQ(o.status, 3);
  // The first key the show waits for is the one after the typed credit,
  // and the last line says what to add.
  EXPECT_NE(o.errors.find("scene 4 ran out of keys\n"), std::string::npos) << o.errors;
  EXPECT_NE(o.errors.find("\nwhisker-record: to go on, add to --keys one answer for each wait left: a blank at the "
                          "key prompt, 0 to 3 and \\r for the screen mode, s or n and \\r for the paging, a blank "
                          "at each page\n"),
            std::string::npos)
      << o.errors;
  for (int n = 1; n <= 4; ++n) EXPECT_TRUE(fs::is_regular_file(dir.path() / "o" / ("scene-" + std::to_string(n) + ".png"))) << n;
  EXPECT_FALSE(fs::exists(dir.path() / "o" / "scene-5.png"));
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "o" / "trace.tsv"));
}

// The standard run's frame list, pinned: a page flip dropped or a frame
// written twice changes the count and shifts every index after it; a
// refresh moved shifts the times. Rows at each scene's first and last frame,
// around the mode switches and inside the wireframe's flips.
TEST(RecorderFrames, TheStandardRunListsItsFramesAsPinned) {
  TempDir dir;
  std::vector<std::string> argv = {std::string(WHISKER_BINARY_DIR) + "/whisker-record", "--time", "12:34:56.78",
                                   "--keys", " 2\\rs\\r          ", "--frames", "--out", (dir.path() / "o").string()};
  support::ChildOptions o;
  o.dir = std::string(WHISKER_SOURCE_DIR) + "/pack";
  o.unset = {"COMSPEC"};
  const support::ChildRun run = support::run_child(argv, o);
  ASSERT_TRUE(run.exited && run.status == 0) << run.err;

  struct Row {
    int index;
    int64_t time_ns;
    int mode, scene;
  };
  const Row pinned[] = {
      {0, 14285714, 0, 1},
      {1, 30952380, 12, 1},
      {91, 2514285714, 12, 1},
      {92, 2547619047, 12, 2},
      {93, 5297619047, 12, 3},
      {205, 7164285714, 12, 3},
      {206, 7180952380, 12, 4},
      {233, 9347619047, 12, 5},
      {293, 10683333332, 9, 5},
      {294, 10697619047, 9, 6},
      {295, 10711904761, 9, 6},
      {296, 10740476189, 0, 6},
      {297, 10754761904, 7, 6},
      {298, 10783333332, 7, 6},
      {449, 13583333332, 7, 6},
      {450, 13597619047, 7, 6},
      {451, 13611904761, 7, 6},
      {605, 16411904761, 7, 6},
      {606, 16426190475, 7, 7},
      {678, 19659523808, 12, 7},
      {679, 19676190475, 12, 0},
  };
  const std::vector<std::string> lines = split(support::read_file((dir.path() / "o" / "frames.tsv").string()), '\n');
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.front(), "index\ttime_ns\tmode\tscene\tfile");
  EXPECT_EQ(lines.size() - 2, 680u) << "frames written";
  for (const Row& r : pinned) {
    ASSERT_LT(static_cast<size_t>(r.index) + 1, lines.size()) << r.index;
    char name[32];
    std::snprintf(name, sizeof name, "frames/%06d.png", r.index);
    EXPECT_EQ(lines[static_cast<size_t>(r.index) + 1], std::to_string(r.index) + '\t' + std::to_string(r.time_ns) + '\t' +
                                                           std::to_string(r.mode) + '\t' + std::to_string(r.scene) + '\t' + name);
    EXPECT_TRUE(fs::is_regular_file(dir.path() / "o" / name)) << name;
  }
}

// The files under `dir` (relative names) with their bytes.
std::map<std::string, std::string> files_under(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out[fs::relative(e.path(), dir).string()] = support::read_file(e.path().string());
  return out;
}

TEST(Recorder, ARerunLeavesOnlyWhatItWroteAndWritesTheSameBytes) {
  TempDir dir;
  support::copy_art_file(dir.str());
  const fs::path o = dir.path() / "o";
  const std::vector<std::string> whole = {"--time", "12:34:56.78", "--keys", " 0\\rn\\r", "--frames"};
  auto with_out = [](std::vector<std::string> args, const std::string& out) {
    args.insert(args.end(), {"--out", out});
    return args;
  };
  ASSERT_EQ(record(dir.path(), with_out(whole, "o")).status, 0);
  const size_t whole_frames = split(support::read_file((o / "frames.tsv").string()), '\n').size() - 2;
  // Names that are not the recorder's own stay whatever happens.
  const std::vector<std::string> foreign = {"notes.txt", "scene-x.png", "scene-08.png", "scene-.png",
                                            "frames/keep.png", "frames/12345.png", "frames/000001.png.bak"};
  for (const std::string& f : foreign) std::ofstream(o / f) << "mine";

  // A shorter run into the same directory: the keys run out in scene 4.
  const std::vector<std::string> shorter = {"--time", "12:34:56.78", "--keys", "", "--frames"};
  ASSERT_EQ(record(dir.path(), with_out(shorter, "o")).status, 3);
  ASSERT_EQ(record(dir.path(), with_out(shorter, "fresh")).status, 3);
  auto rerun = files_under(o);
  for (const std::string& f : foreign) {
    EXPECT_EQ(rerun[f], "mine") << f;
    rerun.erase(f);
  }
  const auto fresh = files_under(dir.path() / "fresh");
  EXPECT_LT(split(fresh.at("frames.tsv"), '\n').size() - 2, whole_frames);
  // Byte for byte what a run into a fresh directory writes: no scene-5 to
  // scene-7, no frames past its last, nothing longer than it was.
  for (const auto& [name, bytes] : fresh) EXPECT_TRUE(rerun[name] == bytes) << name;
  for (const auto& [name, bytes] : rerun) EXPECT_TRUE(fresh.count(name)) << name << " is left over";

  // Without --frames, the frame list and frames go; frames/ stays while it
  // holds someone else's files, and goes with the last of ours otherwise.
  ASSERT_EQ(record(dir.path(), with_out({"--time", "12:34:56.78", "--keys", ""}, "o")).status, 3);
  EXPECT_FALSE(fs::exists(o / "frames.tsv"));
  EXPECT_FALSE(fs::exists(o / "frames" / "000000.png"));
  EXPECT_TRUE(fs::exists(o / "frames" / "keep.png"));
  for (const char* f : {"keep.png", "12345.png", "000001.png.bak"}) fs::remove(o / "frames" / f);
  ASSERT_EQ(record(dir.path(), with_out(shorter, "o")).status, 3);
  ASSERT_EQ(record(dir.path(), with_out({"--time", "12:34:56.78", "--keys", ""}, "o")).status, 3);
  EXPECT_FALSE(fs::exists(o / "frames"));
  EXPECT_TRUE(fs::exists(o / "scene-4.png"));
  EXPECT_TRUE(fs::exists(o / "notes.txt"));
}

using support::frame_rows;

TEST(PacedKeys, APauseDelaysWhatFollowsByItsLengthAndNothingElse) {
  TempDir dir;
  support::copy_art_file(dir.str());
  const char* keys = " 2\\rs\\r          ";
  const std::string paused = std::string("\\p2") + keys;
  ASSERT_EQ(record(dir.path(), {"--time", "12:34:56.78", "--keys", keys, "--frames", "--out", "a"}).status, 0);
  ASSERT_EQ(record(dir.path(), {"--time", "12:34:56.78", "--keys", paused, "--frames", "--out", "b"}).status, 0);
  constexpr int64_t pause = 2'000'000'000;

  // The same calls with the same results; from the key prompt's look on,
  // each two seconds later (the look that waited lasted them).
  const auto ta = support::parse_trace(support::read_file((dir.path() / "a" / "trace.tsv").string()));
  const auto tb = support::parse_trace(support::read_file((dir.path() / "b" / "trace.tsv").string()));
  ASSERT_EQ(ta.size(), tb.size());
  size_t shifted_from = ta.size();
  for (size_t i = 0; i < ta.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(ta[i].op, tb[i].op);
    ASSERT_EQ(ta[i].args, tb[i].args);
    ASSERT_EQ(ta[i].result, tb[i].result);
    ASSERT_EQ(ta[i].cursor, tb[i].cursor);
    const int64_t d = tb[i].time_ns - ta[i].time_ns;
    if (shifted_from == ta.size() && d != 0) shifted_from = i;
    ASSERT_EQ(d, i < shifted_from ? 0 : pause);
  }
  ASSERT_LT(shifted_from, ta.size());
  EXPECT_EQ(ta[shifted_from - 1].op, "poll_key");
  EXPECT_EQ(ta[shifted_from - 1].scene, 4);

  // The same frames; the prompt stands two seconds longer.
  const auto fa = frame_rows(dir.path() / "a"), fb = frame_rows(dir.path() / "b");
  ASSERT_EQ(fa.size(), fb.size());
  size_t frames_shifted_from = fa.size();
  for (size_t i = 0; i < fa.size(); ++i) {
    SCOPED_TRACE(fa[i].file);
    const int64_t d = fb[i].time_ns - fa[i].time_ns;
    if (frames_shifted_from == fa.size() && d != 0) frames_shifted_from = i;
    ASSERT_EQ(d, i < frames_shifted_from ? 0 : pause);
    ASSERT_TRUE(support::read_file((dir.path() / "a" / fa[i].file).string()) ==
                support::read_file((dir.path() / "b" / fb[i].file).string()));
  }
  // The frame that stands longer is the key prompt, the picture scene 4
  // ends with.
  ASSERT_GT(frames_shifted_from, 0u);
  ASSERT_LT(frames_shifted_from, fa.size());
  IndexedPicture held, prompt;
  ASSERT_TRUE(read_indexed_png((dir.path() / "b" / fb[frames_shifted_from - 1].file).string(), held));
  ASSERT_TRUE(read_indexed_png((dir.path() / "b" / "scene-4.png").string(), prompt));
  EXPECT_TRUE(held.pixels == prompt.pixels);
  EXPECT_EQ(fb[frames_shifted_from].time_ns - fb[frames_shifted_from - 1].time_ns,
            fa[frames_shifted_from].time_ns - fa[frames_shifted_from - 1].time_ns + pause);

  // The same sound with two seconds of silence where the prompt waits.
  const auto wa = read_wav((dir.path() / "a" / "show.wav").string()).samples;
  const auto wb = read_wav((dir.path() / "b" / "show.wav").string()).samples;
  ASSERT_EQ(wb.size(), wa.size() + 96000);
  const auto at = static_cast<size_t>(ta[shifted_from - 1].time_ns / 1'000'000'000 * 48000);
  for (size_t i = 0; i < wa.size(); ++i) ASSERT_EQ(wa[i], i < at ? wb[i] : wb[i + 96000]) << i;
  for (size_t i = at; i < at + 96000; ++i) ASSERT_EQ(wb[i], 0) << i;
}

TEST(PacedKeys, WithAKeyPauseEachPageStandsForItOnTheScreen) {
  TempDir dir;
  support::copy_art_file(dir.str());
  const char* keys = " 2\\rs\\r          ";
  ASSERT_EQ(record(dir.path(), {"--time", "12:34:56.78", "--keys", keys, "--out", "a"}).status, 0);
  const Outcome o =
      record(dir.path(), {"--time", "12:34:56.78", "--keys", keys, "--key-pause", "1", "--frames", "--out", "c"});
  ASSERT_EQ(o.status, 0) << o.errors;
  // In the art's scene, a picture that stands a second or more is a page
  // of more waiting for its key, "-- More --" on the bottom row (640x350,
  // 14-line cells, 25 rows).
  const auto rows = frame_rows(dir.path() / "c");
  int pages = 0;
  for (size_t i = 0; i + 1 < rows.size(); ++i) {
    if (rows[i].scene != 5 || rows[i + 1].time_ns - rows[i].time_ns < 1'000'000'000) continue;
    IndexedPicture p;
    ASSERT_TRUE(read_indexed_png((dir.path() / "c" / rows[i].file).string(), p));
    if (p.height != 350) continue;  // the mode switch before the art
    EXPECT_EQ(testing::text_at(p, 14, 25, 1, 10), "-- More --") << rows[i].file;
    ++pages;
  }
  EXPECT_GE(pages, 2);
  // Every key waited its second: the key prompt, the two answers and their
  // Enters, and each page.
  const auto ta = support::parse_trace(support::read_file((dir.path() / "a" / "trace.tsv").string()));
  const auto tc = support::parse_trace(support::read_file((dir.path() / "c" / "trace.tsv").string()));
  ASSERT_FALSE(ta.empty());
  ASSERT_EQ(ta.size(), tc.size());
  EXPECT_EQ(tc.back().time_ns - ta.back().time_ns, (5 + pages) * 1'000'000'000LL);
}

// The key script: each case's keys as (code, scan) pairs.
TEST(KeyScript, Escapes) {
  struct Case {
    const char* script;
    std::vector<Key> keys;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"ab", {{'a', 0}, {'b', 0}}},
      {"\\r", {{13, 0}}},
      {"\\n", {{10, 0}}},
      {"\\t", {{9, 0}}},
      {"\\e", {{27, 0}}},
      {"\\\\", {{'\\', 0}}},
      {"\\x41\\x7e\\xFF", {{'A', 0}, {'~', 0}, {255, 0}}},
      {"\\x00\\x48", {{0, 0x48}}},
      {"\\x00H", {{0, 'H'}}},
      {"\\x00\\x00", {{0, 0}}},
      {" 2\\rs\\r", {{' ', 0}, {'2', 0}, {13, 0}, {'s', 0}, {13, 0}}},
      {"x\\\\r", {{'x', 0}, {'\\', 0}, {'r', 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    std::string error;
    const auto keys = parse_key_script(c.script, &error);
    ASSERT_TRUE(keys.has_value()) << error;
    EXPECT_EQ(*keys, c.keys);
  }
}

TEST(KeyScript, MalformedEscapesAreRefusedNamingWhere) {
  struct Case {
    const char* script;
    const char* says;  // the escape, and where it stands (1-based)
  };
  const std::vector<Case> cases = {
      {"\\", "lone \\ at the end (character 1 "},
      {"abc\\", "lone \\ at the end (character 4 "},
      {"\\q", "unknown escape \\q (character 1 "},
      {"ab\\R", "unknown escape \\R (character 3 "},
      {"\\x", "\\x needs two hex digits (character 1 "},
      {"\\x4", "\\x needs two hex digits (character 1 "},
      {"\\xg0", "\\x needs two hex digits"},
      {"\\x0g", "\\x needs two hex digits"},
      {"\\x00", "\\x00 must be followed by a scan code (character 1 "},
      {"a\\x00", "\\x00 must be followed by a scan code (character 2 "},
      {"\\p", "\\p needs a number of seconds"},
      {"x\\p x", "\\p needs a number of seconds up to 3600, such as \\p1.5 (character 2 "},
      {"\\p.", "\\p needs"},
      {"\\p1.2.3", "\\p needs"},
      {"\\p3600.000000001", "\\p needs"},
      {"\\p99999999999999999999", "\\p needs"},
      // Pauses before one key add up to an hour at most; the one past it is named.
      {"\\p1800\\p1800\\p1800x", "the pauses before one key add up to more than 3600 seconds (character 13 "},
      {"ab\\p3600\\p0.5c", "more than 3600 seconds (character 9 "},
      {"\\p2000\\x00\\p2000\\x48", "more than 3600 seconds (character 17 "},
      {"\\p3600\\x00\\p0.000000001\\x48", "more than 3600 seconds (character 24 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    std::string error;
    EXPECT_FALSE(read_key_script(c.script, &error).has_value());
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

TEST(KeyScript, PausesBelongToTheNextKey) {
  struct Case {
    const char* script;
    std::vector<Key> keys;
    std::vector<int64_t> pauses_ns;
  };
  const std::vector<Case> cases = {
      // The number ends at the first character that is neither a digit nor
      // a point, and that character is the next key.
      {"\\p2 2", {{' ', 0}, {'2', 0}}, {2'000'000'000, 0}},
      {"\\p1.5x", {{'x', 0}}, {1'500'000'000}},
      {"\\p.25\\r", {{13, 0}}, {250'000'000}},
      {"\\p3.\\r", {{13, 0}}, {3'000'000'000}},
      {"a\\p0b", {{'a', 0}, {'b', 0}}, {0, 0}},
      // Pauses in a row add up; one before \x00 and its scan code is the key's.
      {"\\p1\\p2z", {{'z', 0}}, {3'000'000'000}},
      {"\\p1\\x00\\x48", {{0, 0x48}}, {1'000'000'000}},
      // Nanoseconds, the tenth place rounded.
      {"\\p0.0000000015k", {{'k', 0}}, {2}},
      {"\\p0.0000000014k", {{'k', 0}}, {1}},
      {"\\p3600k", {{'k', 0}}, {3600'000'000'000}},
      {"\\p1800\\p1800k", {{'k', 0}}, {3600'000'000'000}},
      // Exactly the hour, however it is made up, is still a pause.
      {"\\p1800\\x00\\p1800\\x48", {{0, 0x48}}, {3600'000'000'000}},
      {"\\p3600\\x00\\x48", {{0, 0x48}}, {3600'000'000'000}},
      {"\\p3600.0000000004k", {{'k', 0}}, {3600'000'000'000}},
      {"\\p3599.9999999995k", {{'k', 0}}, {3600'000'000'000}},
      // Digits after a pause are the pause's: a key 5 needs \x35.
      {"\\p1\\x35", {{'5', 0}}, {1'000'000'000}},
      // A pause at the end waits for nothing.
      {"ab\\p2", {{'a', 0}, {'b', 0}}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    std::string error;
    const auto s = read_key_script(c.script, &error);
    ASSERT_TRUE(s.has_value()) << error;
    EXPECT_EQ(s->keys, c.keys);
    EXPECT_EQ(s->pauses_ns, c.pauses_ns);
  }
  EXPECT_EQ(read_pause_seconds("0"), 0);
  EXPECT_EQ(read_pause_seconds("12.5"), 12'500'000'000);
  EXPECT_EQ(read_pause_seconds("3600"), 3600'000'000'000);
  EXPECT_EQ(read_pause_seconds("3600.000000000"), 3600'000'000'000);
  EXPECT_FALSE(read_pause_seconds("3600.0000000005").has_value());
  EXPECT_FALSE(read_pause_seconds("3601").has_value());
  EXPECT_FALSE(read_pause_seconds("").has_value());
  EXPECT_FALSE(read_pause_seconds("-1").has_value());
  EXPECT_FALSE(read_pause_seconds("1e3").has_value());
}

TEST(KeyScript, TextOfAKey) {
  EXPECT_EQ((Key{'a', 0}).text(), "a");
  EXPECT_EQ((Key{0, 0x48}).text(), std::string("\0\x48", 2));
}

}  // namespace
}  // namespace whisker
