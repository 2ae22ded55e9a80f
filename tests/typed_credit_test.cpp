// The typed credit read back from the picture: at each typing step (the
// frames a person sees during its pause) and after the key prompt.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/recorder/recorder.h"
#include "scenes/show.h"
#include "tests/screen_reader.h"
#include "tests/test_support.h"

namespace whisker {
namespace {

using testing::read_cell;
using testing::CellGrid;
using testing::read_row;
using testing::trim_right;

// Keeps rows 1 and 2 of every refresh, with its time.
class CapturingHost : public Recorder {
 public:
  explicit CapturingHost(Options o) : Recorder(std::move(o)) {}
  void refresh(int64_t t_ns, const Display& display) override {
    Recorder::refresh(t_ns, display);
    const Image img = display.visual_image();
    if (img.width != 640 || img.height != 480) return;
    frames.push_back({t_ns, std::vector<uint8_t>(img.pixels, img.pixels + 640 * 32)});
  }
  struct Frame {
    int64_t t_ns;
    std::vector<uint8_t> top;  // rows 1 and 2 of mode 12
  };
  std::vector<Frame> frames;
};

using support::parse_trace;
using support::TraceLine;

class TypedCredit : public ::testing::Test {
 protected:
  void run(std::vector<Key> typed_ahead = {}) {
    Recorder::Options o;
    o.trace = true;
    o.keys = {{' ', 0}};
    host = std::make_unique<CapturingHost>(o);
    s = std::make_unique<Services>(*host);
    s->set_mode(12);
    // A picture in red under rows 1 and 2, standing in for the rings.
    for (int y = 0; y < 32; ++y) s->draw_line(0, static_cast<float>(y), 639, static_cast<float>(y), 4);
    for (const Key& k : typed_ahead) s->keyboard().push(k);
    start_ns = s->clock().now();
    show_typed_credit(*s);
    end_ns = s->clock().now();
    trace = parse_trace(host->trace_text());
  }
  // What a person sees during the pause after step k (1-27): the first frame
  // inside that pause.
  const CapturingHost::Frame& frame_after_step(int k) {
    int seen = 0;
    for (const TraceLine& l : trace)
      if (l.op == "counting_pause" && ++seen == k)
        for (const auto& f : host->frames)
          if (f.t_ns > l.time_ns) return f;
    ADD_FAILURE() << "no frame after step " << k;
    return host->frames.back();
  }

  std::unique_ptr<CapturingHost> host;
  std::unique_ptr<Services> s;
  std::vector<TraceLine> trace;
  int64_t start_ns = 0, end_ns = 0;
};

TEST_F(TypedCredit, EachStepOnTheScreen) {
  run();
  struct Step {
    int step;
    const char* text;
    int grey_from;  // first column in dark grey (the first letter is light grey at step 1)
  };
  const Step steps[] = {
      {1, "c", 2},          {3, "cod", 1},       {4, "Code", 1},     {7, "Coded B", 1},
      {8, "Coded by", 1},   {9, "coded by ", 1}, {10, "coded by J", 1},
      {27, "coded by Jon Kade Tobywinks", 1},
  };
  for (const Step& st : steps) {
    const auto& f = frame_after_step(st.step);
    const std::string text = st.text;
    const int n = static_cast<int>(text.size());
    for (int col = 1; col <= n; ++col) {
      const auto cell = read_cell(CellGrid{640, 32, f.top.data(), 16}, 1, col);
      ASSERT_EQ(cell.character, static_cast<unsigned char>(text[static_cast<size_t>(col - 1)]))
          << "step " << st.step << " column " << col;
      EXPECT_EQ(cell.background, 0) << "step " << st.step << " column " << col;
      if (text[static_cast<size_t>(col - 1)] == ' ') continue;
      const int want = st.step == 1 ? 7 : col == n ? 15 : 8;
      EXPECT_EQ(cell.foreground, want) << "step " << st.step << " column " << col;
    }
    // Right of the text the picture is still there.
    EXPECT_EQ(f.top[static_cast<size_t>(8 * n + 3)], 4) << "step " << st.step;
  }
}

TEST_F(TypedCredit, TheFinishedScreen) {
  run();
  const Display& d = s->display();
  EXPECT_EQ(read_row(d, 1, 1, 27), "coded by Jon Kade Tobywinks");
  EXPECT_EQ(read_row(d, 2, 1, 21), "for h4wke cr3wz y0$#?");
  EXPECT_EQ(read_row(d, 2, 33, 46), "[-Slam a key-]");
  // No letter is white any more: the credit and the group line are dark grey.
  for (int row : {1, 2})
    for (int col = 1; col <= (row == 1 ? 27 : 21); ++col) {
      const auto cell = read_cell(d, row, col);
      EXPECT_EQ(cell.background, 0) << row << ':' << col;
      if (cell.character != ' ') {
        EXPECT_EQ(cell.foreground, 8) << row << ':' << col;
      }
    }
  const int prompt_colours[14] = {14, 13, 5, 8, 8, 8, 8, 8, 8, 8, 8, 5, 13, 14};
  for (int i = 0; i < 14; ++i) {
    const auto cell = read_cell(d, 2, 33 + i);
    if (cell.character == ' ') continue;
    EXPECT_EQ(cell.foreground, prompt_colours[i]) << "column " << 33 + i;
  }
  // Cells never printed keep the picture: row 1 right of the credit, row 2
  // between the group line and the prompt, and right of the prompt.
  for (int col : {28, 80})
    for (int y : {0, 15}) EXPECT_EQ(d.pixel(0, (col - 1) * 8 + 4, y), 4) << col;
  for (int col : {22, 32, 47, 80})
    for (int y : {16, 31}) EXPECT_EQ(d.pixel(0, (col - 1) * 8 + 4, y), 4) << col;
  EXPECT_EQ(d.pixel(0, 0, 32), 0);  // row 3 was never drawn on
  EXPECT_EQ(d.cursor(), (Cursor{2, 47}));
  EXPECT_EQ(d.foreground(), 14);
}

TEST_F(TypedCredit, TwentySevenPausesAndOnePoll) {
  run();
  int pauses = 0, polls = 0;
  for (const TraceLine& l : trace) {
    if (l.op == "counting_pause") {
      ++pauses;
      EXPECT_EQ(l.args, "8000");
    }
    polls += l.op == "poll_key";
  }
  EXPECT_EQ(pauses, 27);
  EXPECT_EQ(polls, 1);  // the script's key was typed when the first poll asked
  // The pauses are 27 x 80 ms; everything else is a few milliseconds of text.
  const int64_t took = end_ns - start_ns;
  EXPECT_GE(took, 27 * 80'000'000LL);
  EXPECT_LT(took, 27 * 80'000'000LL + 50'000'000LL);
  ::testing::Test::RecordProperty("typed_credit_ns", std::to_string(took));
}

TEST_F(TypedCredit, AKeyTypedDuringTheTypingEndsTheWaitAndOnlyOneIsRead) {
  // Typed ahead: the script's own key is never asked for.
  run({{'a', 0}, {'b', 0}});
  EXPECT_EQ(host->keys_left(), 1u);
  EXPECT_EQ(s->keyboard().size(), 1u);
  Key k;
  ASSERT_TRUE(s->keyboard().pop(k));
  EXPECT_EQ(k.code, 'b');
}

}  // namespace
}  // namespace whisker
