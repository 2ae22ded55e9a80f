// The title marquee run through the services on a headless host, read back
// from the picture held during each of its pauses and from its trace.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/recorder/recorder.h"
#include "scenes/show.h"
#include "scenes/scene_list.h"
#include "services/numeric.h"
#include "services/random.h"
#include "services/services.h"
#include "tests/screen_reader.h"
#include "tests/test_support.h"

namespace whisker {
namespace {

using testing::colour_at;
using testing::text_at;

using support::parse_trace_line;
using support::TraceLine;

// A headless host whose trace is read line by line as the services write it:
// at the line of each short_pause the picture on the screen is the frame
// that was held through that pause.
class WatchingHost : public support::TraceWatchingHost {
 public:
  WatchingHost(TimeOfDay time, bool keep_pictures)
      : TraceWatchingHost(Options{time, {}, "", false, false}), keep_pictures_(keep_pictures) {}
  void watch(const Display* display) { display_ = display; }

  std::string header;
  std::vector<TraceLine> lines;
  std::vector<Picture> paused_frames;

 private:
  void trace_line(std::string_view line) override {
    if (header.empty()) {
      header = line;
      return;
    }
    lines.push_back(parse_trace_line(line));
    if (keep_pictures_ && display_ && lines.back().op == "short_pause") paused_frames.push_back(take_picture(*display_));
  }

  bool keep_pictures_;
  const Display* display_ = nullptr;
};

struct MarqueeRun {
  std::string header;
  std::vector<TraceLine> lines;
  std::vector<Picture> paused_frames;
  Picture last;
  int64_t began_ns = 0, ended_ns = 0;
  int colour = -1;  // from the set_colour line
};

MarqueeRun run_marquee(TimeOfDay time, bool keep_pictures = true) {
  WatchingHost host(time, keep_pictures);
  MarqueeRun run;
  {
    Services s(host);
    host.watch(&s.display());
    s.begin_scene(show_scenes()[0]);
    run.began_ns = s.clock().now();
    show_title_marquee(s);
    run.ended_ns = s.clock().now();
    run.last = take_picture(s.display());
  }
  run.header = host.header;
  run.lines = host.lines;
  run.paused_frames = std::move(host.paused_frames);
  for (const TraceLine& l : run.lines)
    if (l.op == "set_colour") run.colour = std::stoi(l.args);
  return run;
}

// The frames as the show describes them: the title grows in at the right
// edge, slides left one column a frame, rests and leaves letter by letter.
struct Frame {
  int column;
  std::string text;
};

std::vector<Frame> expected_frames() {
  const std::string title = "Whisker #20";
  std::vector<Frame> frames;
  for (int n = 1; n <= 80; ++n) {
    std::string text = n <= 9 ? title.substr(0, static_cast<size_t>(n)) : title;
    if (n == 24) text += ' ';
    frames.push_back({81 - n, text});
  }
  for (const char* t : {"Whisker #20", "Whisker #20", "hisker #20", "isker #20", "sker #20", "ker #2-", "w Demo",
                        " Demo", "Demo", "emo", "mo", "o"})
    frames.push_back({1, t});
  return frames;
}

std::string spaces(int n) { return std::string(static_cast<size_t>(n), ' '); }

const TimeOfDay fixed_time{12, 34, 56, 78};

class MarqueeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { run_ = new MarqueeRun(run_marquee(fixed_time)); }
  static void TearDownTestSuite() {
    delete run_;
    run_ = nullptr;
  }
  static MarqueeRun* run_;
};
MarqueeRun* MarqueeTest::run_ = nullptr;

TEST_F(MarqueeTest, EveryFrameReadBackFromThePicture) {
  const std::vector<Frame> frames = expected_frames();
  ASSERT_EQ(frames.size(), 92u);
  ASSERT_EQ(run_->paused_frames.size(), 92u);
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i + 1));
    const Picture& p = run_->paused_frames[i];
    ASSERT_EQ(p.mode, 12);
    // Frame 10 does not fit after column 71, so it stands on the next row.
    const bool next_row = i + 1 == 10;
    const int row = next_row ? 15 : 14;
    const int column = next_row ? 1 : frames[i].column;
    std::string want = spaces(column - 1) + frames[i].text;
    want += spaces(80 - static_cast<int>(want.size()));
    for (int r = 1; r <= 30; ++r) ASSERT_EQ(text_at(p, r, 1, 80), r == row ? want : spaces(80)) << "row " << r;
    for (int c = 1; c <= 80; ++c) {
      if (want[static_cast<size_t>(c - 1)] != ' ') {
        ASSERT_EQ(colour_at(p, row, c), run_->colour) << "column " << c;
      }
    }
  }
}

TEST_F(MarqueeTest, FrameTenStandsOnRowFifteen) {
  const Picture& p = run_->paused_frames.at(9);
  EXPECT_EQ(text_at(p, 15, 1, 11), "Whisker #20");
  EXPECT_EQ(colour_at(p, 15, 1), run_->colour);
  EXPECT_EQ(text_at(p, 14, 1, 80), spaces(80));
  // Frame 11 puts it back on row 14 at column 70.
  EXPECT_EQ(text_at(run_->paused_frames.at(10), 14, 70, 11), "Whisker #20");
}

TEST_F(MarqueeTest, FrameEightyEightShowsDemoInColumnsTwoToFive) {
  const Picture& p = run_->paused_frames.at(87);
  EXPECT_EQ(text_at(p, 14, 1, 6), " Demo ");
  EXPECT_EQ(colour_at(p, 14, 1), -1);
  for (int c = 2; c <= 5; ++c) EXPECT_EQ(colour_at(p, 14, c), run_->colour) << c;
}

TEST_F(MarqueeTest, TitleRestsAtTheLeftEdgeForThreePauses) {
  EXPECT_TRUE(run_->paused_frames.at(79) == run_->paused_frames.at(80));
  EXPECT_TRUE(run_->paused_frames.at(80) == run_->paused_frames.at(81));
  EXPECT_FALSE(run_->paused_frames.at(78) == run_->paused_frames.at(79));
}

TEST_F(MarqueeTest, EndsWithTheLastFrameOnTheScreen) {
  EXPECT_EQ(text_at(run_->last, 14, 1, 2), "o ");
  EXPECT_EQ(colour_at(run_->last, 14, 1), run_->colour);
  EXPECT_TRUE(run_->last == run_->paused_frames.back());
}

TEST_F(MarqueeTest, TakesBetweenTwoPointThreeAndTwoPointEightSeconds) {
  const int64_t took = run_->ended_ns - run_->began_ns;
  EXPECT_GE(took, 2'300'000'000);
  EXPECT_LE(took, 2'800'000'000);
}

TEST_F(MarqueeTest, ExactlyNinetyTwoShortPauses) {
  int pauses = 0;
  for (const TraceLine& l : run_->lines) pauses += l.op == "short_pause";
  EXPECT_EQ(pauses, 92);
}

// The whole scene as its trace: the opening, then four calls per frame, each
// starting when the one before has paid for itself.
TEST_F(MarqueeTest, TraceIsExactlyTheScript) {
  EXPECT_EQ(run_->header, "time_ns\tscene\top\targs\tresult\tcursor");
  // 12:34:56.78 is 45296.78125 as a single; widened to a double its high
  // words give the seed 0x5EFF; the first draw 6463939 / 2^24 makes colour 5.
  struct Want {
    std::string op, args, result, cursor;
    int64_t cost_ns;
  };
  std::vector<Want> want = {
      {"set_mode", "12 - - -", "ok", "1:1", 20'000'000},
      {"time_of_day", "", "45296.78125", "1:1", 0},
      {"seed_random", "45296.78125", "ok", "1:1", 0},
      {"next_random", "", "0.385280787944793701171875", "1:1", 0},
      {"set_colour", "5", "ok", "1:1", 2'000},
  };
  const std::vector<Frame> frames = expected_frames();
  for (size_t i = 0; i < frames.size(); ++i) {
    const Frame& f = frames[i];
    const std::string after = i + 1 == 10 ? "16:1" : "15:1";
    const std::string at = "14:" + std::to_string(f.column);
    want.push_back({"clear_screen", "", "ok", "1:1", 640 * 480 * 55});
    want.push_back({"move_cursor", "14 " + std::to_string(f.column), "ok", at, 2'000});
    want.push_back({"print_text", "\"" + f.text + "\" true", "ok", after,
                    static_cast<int64_t>(f.text.size()) * (20'000 + 55 * 8 * 16)});
    want.push_back({"short_pause", "", "ok", after, 1000 * 10'000});
  }
  ASSERT_EQ(run_->lines.size(), want.size());
  int64_t t = run_->began_ns;
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(i + 1) + ": " + want[i].op);
    const TraceLine& l = run_->lines[i];
    EXPECT_EQ(l.time_ns, t);
    EXPECT_EQ(l.scene, 1);
    EXPECT_EQ(l.op, want[i].op);
    EXPECT_EQ(l.args, want[i].args);
    EXPECT_EQ(l.result, want[i].result);
    EXPECT_EQ(l.cursor, want[i].cursor);
    t += want[i].cost_ns;
  }
  EXPECT_EQ(run_->ended_ns, t);
}

// The opening of any run: draws until the colour is not 0, then sets it.
TEST(MarqueeColour, NeverZeroNorFifteenWhateverTheTime) {
  std::set<int> seen;
  for (int i = 0; i < 140; ++i) {
    const TimeOfDay t{i % 24, (i * 7) % 60, (i * 13) % 60, (i * 37) % 100};
    SCOPED_TRACE(std::to_string(t.hours) + ":" + std::to_string(t.minutes) + ":" + std::to_string(t.seconds) + "." +
                 std::to_string(t.hundredths));
    const MarqueeRun run = run_marquee(t, false);
    ASSERT_GE(run.lines.size(), 5u);
    EXPECT_EQ(run.lines[1].op, "time_of_day");
    EXPECT_EQ(run.lines[1].result, exact_decimal(time_of_day_from(t.hours, t.minutes, t.seconds, t.hundredths)));
    EXPECT_EQ(run.lines[2].args, run.lines[1].result);
    size_t k = 3;
    for (; k < run.lines.size() && run.lines[k].op == "next_random"; ++k) {
      const double v = std::stod(run.lines[k].result);
      const bool last = run.lines[k + 1].op != "next_random";
      EXPECT_EQ(floor_of(v * 15) == 0, !last);
      if (last) {
        EXPECT_EQ(floor_of(v * 15), run.colour);
      }
    }
    ASSERT_EQ(run.lines[k].op, "set_colour");
    EXPECT_GE(run.colour, 1);
    EXPECT_LE(run.colour, 14);
    EXPECT_EQ(colour_at(run.last, 14, 1), run.colour);
    seen.insert(run.colour);
  }
  EXPECT_EQ(seen.size(), 14u);
}

TEST(MarqueeColour, AZeroDrawIsDrawnAgain) {
  // Find a time of day whose first draw would give colour 0.
  std::optional<TimeOfDay> zero_first;
  for (int c = 0; c < 100 && !zero_first; ++c)
    for (int s = 0; s < 60 && !zero_first; ++s) {
      Random r;
      r.seed(time_of_day_from(7, 0, s, c));
      if (floor_of(static_cast<double>(r.next()) * 15) == 0) zero_first = TimeOfDay{7, 0, s, c};
    }
  ASSERT_TRUE(zero_first.has_value());
  const MarqueeRun run = run_marquee(*zero_first, false);
  int draws = 0;
  for (const TraceLine& l : run.lines) draws += l.op == "next_random";
  EXPECT_GE(draws, 2);
  EXPECT_GE(run.colour, 1);
  EXPECT_LE(run.colour, 14);
}

}  // namespace
}  // namespace whisker
