// The end of the program and the untrapped-error report.
#include <gtest/gtest.h>

#include <string>

#include "host/recorder/recorder.h"
#include "services/costs.h"
#include "services/services.h"
#include "tests/screen_reader.h"

namespace whisker {
namespace {

using testing::read_row;
using testing::trim_right;

// Turns the way end_program leaves into a value the tests can compare. It ends by throwing
// ProgramEnded, whose status is returned; -1 means that it came back normally, so an expected 0
// fails then.
int ended_status(Services& s) {
  try {
    s.end_program();
  } catch (const ProgramEnded& e) {
    return e.status;
  }
  return -1;
}

Recorder::Options options(const char* keys = "") {
  Recorder::Options o;
  o.trace = true;
  // Each character becomes one scripted key with a second value of 0; the default empty string
  // scripts no keys.
  for (const char* k = keys; *k; ++k) o.keys.push_back({static_cast<uint8_t>(*k), 0});
  return o;
}

TEST(EndProgram, FromAGraphicsModeSwitchesBackAndClears) {
  Recorder host(options());
  Services s(host);
  s.set_mode(12);
  s.print_text("credits", true);
  EXPECT_EQ(ended_status(s), 0);
  const Display& d = s.display();
  EXPECT_EQ(d.mode().mode, 0);
  EXPECT_EQ(d.text_columns(), 80);
  EXPECT_EQ(d.text_rows(), 25);
  for (int r = 1; r <= 25; ++r) ASSERT_EQ(trim_right(read_row(d, r)), "") << r;
  EXPECT_EQ(d.cursor(), (Cursor{1, 1}));
  EXPECT_EQ(d.foreground(), 7);
  EXPECT_NE(host.trace_text().find("\tend_program\t"), std::string::npos);
}

TEST(EndProgram, FromTheTextModeKeepsThePictureAndSelectsPageZero) {
  Recorder host(options());
  Services s(host);
  s.print_text("stays", false);
  // Moves both pages off 0, so the zeros expected below can only come from the end of the program.
  s.set_mode(0, omitted, 3, 5);
  s.print_text("page three", false);
  EXPECT_EQ(ended_status(s), 0);
  const Display& d = s.display();
  EXPECT_EQ(d.active_page(), 0);
  EXPECT_EQ(d.visual_page(), 0);
  EXPECT_EQ(trim_right(read_row(d, 1)), "stays");
  // "stays" fills columns 1 to 5 of row 1 without a line end, so page 0's cursor stands at column
  // 6, untouched by the text printed on page 3.
  EXPECT_EQ(d.cursor(), (Cursor{1, 6}));
}

TEST(ReportError, ShowsTheReportPausesDiscardsTypedAheadKeysAndWaitsForOne) {
  Recorder host(options("x"));
  Services s(host);
  s.set_mode(12);
  s.print_text("half a line", false);
  // A key typed ahead of the report. If it were not discarded, it would answer the wait, and the
  // scripted "x" would remain in keys_left.
  s.keyboard().push({'a', 0});
  const int64_t before = s.clock().now();
  bool ended = false;
  try {
    s.report_error(RunTimeError(overflow));
  } catch (const ProgramEnded& e) {
    ended = e.status == 0;
  }
  EXPECT_TRUE(ended);
  EXPECT_EQ(host.keys_left(), 0u);  // the key came from the script
  EXPECT_TRUE(s.keyboard().empty());
  // At least the short pause of 1000 counting steps passed.
  EXPECT_GE(s.clock().now() - before, 1000 * cost::counting_step_ns);
  // From mode 12 the end switches back to the text screen, which is clear.
  EXPECT_EQ(s.display().mode().mode, 0);
}

TEST(ReportError, TheReportOnTheScreen) {
  // In the text mode the end keeps the picture, so the report can be read.
  Recorder host(options("x"));
  Services s(host);
  s.print_text("half a line", false);
  try {
    s.report_error(RunTimeError(out_of_memory));
  } catch (const ProgramEnded&) {
  }
  const Display& d = s.display();
  // The report starts on a row of its own, although the text before it ended without a line end.
  EXPECT_EQ(trim_right(read_row(d, 1)), "half a line");
  const std::string report = trim_right(read_row(d, 2));
  const std::string head = "Out of memory in module WHISKER at address ";
  EXPECT_EQ(report.substr(0, head.size()), head);
  // The address is not pinned to a value; something must merely follow the head.
  EXPECT_GT(report.size(), head.size());
  EXPECT_EQ(trim_right(read_row(d, 3)), "Hit any key to return to system");
}

TEST(IgnoreErrors, ARefusedCallIsSkippedAndTraced) {
  Recorder host(options());
  Services s(host);
  // A position unlike the start, so that the refused move can be seen to leave it alone.
  s.move_cursor(3, 4);
  s.ignore_errors();
  s.move_cursor(0, 5);
  s.run_command(std::string(125, 'x'));
  EXPECT_EQ(s.display().cursor(), (Cursor{3, 4}));
  const std::string trace = host.trace_text();
  EXPECT_NE(trace.find("\tignore_errors\t"), std::string::npos);
  // The refused call is traced with its arguments, the error and the unchanged cursor, 3:4.
  EXPECT_NE(trace.find("\tmove_cursor\t0 5\terror 5\t3:4"), std::string::npos) << trace;
  EXPECT_NE(trace.find("\trun_command\t\"" + std::string(125, 'x') + "\"\terror 5\t"), std::string::npos);
}

}  // namespace
}  // namespace whisker
