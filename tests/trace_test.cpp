// The trace lines the services write for a scene's calls.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "host/recorder/recorder.h"
#include "scenes/scene_list.h"
#include "services/errors.h"
#include "services/services.h"

namespace whisker {
namespace {

// A newline that ends the text gives no empty last element, so the sizes checked below are the
// header plus one line per traced call.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

TEST(TraceText, JsonStringsOfTheBytes) {
  struct Case {
    std::string text, traced;
  };
  for (const Case& c : {Case{"", "\"\""}, Case{"Whisker #20", "\"Whisker #20\""},
                        Case{"say \"hi\"", "\"say \\u0022hi\\u0022\""}, Case{"a\\b", "\"a\\u005Cb\""},
                        Case{"\x01\x1F\x7F", "\"\\u0001\\u001F\\u007F\""}, Case{"\xB0\xDB\xFF ~", "\"\\u00B0\\u00DB\\u00FF ~\""},
                        Case{std::string("\0x", 2), "\"\\u0000x\""}}) {
    SCOPED_TRACE(c.traced);
    EXPECT_EQ(trace_text(c.text), c.traced);
  }
  EXPECT_EQ(trace_number(14), "14");
  EXPECT_EQ(trace_number(-3), "-3");
  EXPECT_EQ(trace_number(0.5), "0.5");
}

class TraceTest : public ::testing::Test {
 protected:
  std::vector<std::string> lines() { return lines_of(host.trace_text()); }

  // The start time 1:02:03.04 is 3600 + 120 + 3.04 = 3723.04 seconds, the value time_of_day() must
  // return below. The host is declared before the services because they are built on it and must
  // be destroyed first.
  Recorder host{Recorder::Options{TimeOfDay{1, 2, 3, 4}, {}, "", false, true}};
  Services s{host};
};

TEST_F(TraceTest, OneLinePerCallWithArgumentsResultAndCursor) {
  s.set_mode(7, 0, 2);
  s.move_cursor(5);
  s.print_text("ab", false);
  s.tab_to(10);
  s.copy_page(2, 0);
  s.counting_pause(3);
  const auto l = lines();
  ASSERT_EQ(l.size(), 7u);
  EXPECT_EQ(l[0], "time_ns\tscene\top\targs\tresult\tcursor");
  // A line carries the time before its call and the cursor after it; an argument left out shows as
  // "-". The mode change therefore costs the 20 ms seen on the next line.
  EXPECT_EQ(l[1], "0\t0\tset_mode\t7 0 2 -\tok\t1:1");
  EXPECT_EQ(l[2], "20000000\t0\tmove_cursor\t5 -\tok\t5:1");
  EXPECT_EQ(l[3], "20002000\t0\tprint_text\t\"ab\" false\tok\t5:3");
  // The two letters took 47040 ns, 23520 each: 20 us plus 64 pixels at 55 ns.
  EXPECT_EQ(l[4], "20049040\t0\ttab_to\t10\tok\t5:10");
  // Seven spaces at 20 us + 64 pixels each, then the copy of 320 x 200.
  EXPECT_EQ(l[5], "20213680\t0\tcopy_page\t2 0\tok\t5:10");
  EXPECT_EQ(l[6], "27253680\t0\tcounting_pause\t3\tok\t5:10");
}

TEST_F(TraceTest, SceneNumberFollowsTheShow) {
  s.set_colour(3);
  s.begin_scene(show_scenes()[0]);
  s.set_colour(4);
  const auto l = lines();
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[1].substr(0, 3), "0\t0");
  // begin_scene() adds no line and no time; the 2000 ns are the first set_colour's.
  EXPECT_EQ(l[2], "2000\t1\tset_colour\t4\tok\t1:1");
}

TEST_F(TraceTest, RefusedCallIsTracedThenRaisedOrSkipped) {
  s.move_cursor(3, 3);
  try {
    s.move_cursor(0, 5);
    ADD_FAILURE() << "no error before the trap";
  } catch (const RunTimeError& e) {
    EXPECT_EQ(e.code(), 5);
  }
  s.ignore_errors();
  s.set_colour(40);
  s.set_mode(12, 0, 1);
  const auto l = lines();
  ASSERT_EQ(l.size(), 6u);
  // A refused call takes no time and leaves the cursor alone, so everything from here on stays at
  // 2000 ns and 3:3.
  EXPECT_EQ(l[2], "2000\t0\tmove_cursor\t0 5\terror 5\t3:3");
  EXPECT_EQ(l[3], "2000\t0\tignore_errors\t\tok\t3:3");
  EXPECT_EQ(l[4], "2000\t0\tset_colour\t40\terror 5\t3:3");
  EXPECT_EQ(l[5], "2000\t0\tset_mode\t12 0 1 -\terror 5\t3:3");
  EXPECT_EQ(s.display().mode().mode, 0);
}

TEST_F(TraceTest, TimeAndRandomResults) {
  const float t = s.time_of_day();
  EXPECT_EQ(t, 3723.04f);
  s.seed_random(t);
  const float v = s.next_random();
  const auto l = lines();
  ASSERT_EQ(l.size(), 4u);
  // The float nearest 3723.04, written out in full.
  EXPECT_EQ(l[1], "0\t0\ttime_of_day\t\t3723.0400390625\t1:1");
  EXPECT_EQ(l[2], "0\t0\tseed_random\t3723.0400390625\tok\t1:1");
  EXPECT_EQ(l[3], "0\t0\tnext_random\t\t" + trace_number(v) + "\t1:1");
}

}  // namespace
}  // namespace whisker
