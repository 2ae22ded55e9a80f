// The type-ahead buffer, poll_key, and the two line-input operations driven
// by typed keys, read back from the screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/recorder/recorder.h"
#include "host/recorder/key_script.h"
#include "host/system/native_host.h"
#include "services/costs.h"
#include "services/keyboard.h"
#include "services/services.h"
#include "tests/screen_reader.h"

namespace whisker {
namespace {

using testing::read_cell;
using testing::read_row;
using testing::trim_right;

// A host that never types anything: the buffer holds only what a test puts in.
class SilentHost : public NativeHost {
 public:
  // Empty overrides: a test on this host gets neither a picture nor a sound, and reads the
  // services' own state instead.
  void refresh(int64_t, const Display&) override {}
  void speaker(int64_t, int) override {}
};

// A script that does not parse fails the test with the parser's reason, but only through EXPECT,
// so the function goes on and must return an empty list rather than dereference an empty optional.
std::vector<Key> keys_of(const std::string& script) {
  std::string why;
  auto keys = parse_key_script(script, &why);
  EXPECT_TRUE(keys) << why;
  return keys ? *keys : std::vector<Key>{};
}

Recorder::Options typing(const std::string& script, bool trace = false) {
  Recorder::Options o;
  o.time = TimeOfDay{12, 0, 0, 0};
  o.keys = keys_of(script);
  o.trace = trace;
  return o;
}

// A full buffer refuses the new key and keeps the old ones: after the refused push the size is
// still 15 and the keys come out from 'a' to 'o', the first typed first.
TEST(Keyboard, HoldsFifteenKeysAndDropsTheSixteenth) {
  Keyboard kb;
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(kb.push({static_cast<uint8_t>('a' + i), 0}));
  EXPECT_FALSE(kb.push({'z', 0}));
  EXPECT_EQ(kb.size(), 15u);
  Key k;
  for (int i = 0; i < 15; ++i) {
    ASSERT_TRUE(kb.pop(k));
    EXPECT_EQ(k.code, 'a' + i);
  }
  EXPECT_FALSE(kb.pop(k));
  // Room again once read, and the ring keeps the order across its end.
  EXPECT_TRUE(kb.push({'z', 0}));
  ASSERT_TRUE(kb.pop(k));
  EXPECT_EQ(k.code, 'z');
}

// The clock must move by exactly one poll even when there is no key. The last line pins the
// constant itself at 20,000 ns, so a change to the cost has to be made here too.
TEST(PollKey, NothingTypedGivesEmptyTextAndCostsOnePoll) {
  SilentHost host;
  Services s(host);
  const int64_t before = s.clock().now();
  EXPECT_EQ(s.poll_key(), "");
  EXPECT_EQ(s.clock().now() - before, cost::poll_key_ns);
  EXPECT_EQ(cost::poll_key_ns, 20'000);
}

TEST(PollKey, KeysTypedEarlierComeInOrderAndAKeyWithoutCodeIsZeroAndScan) {
  SilentHost host;
  Services s(host);
  s.keyboard().push({'x', 0});
  s.keyboard().push({'\r', 0});
  s.keyboard().push({0, 0x48});  // cursor up
  s.counting_pause(8000);         // an earlier scene goes on meanwhile
  EXPECT_EQ(s.poll_key(), "x");
  EXPECT_EQ(s.poll_key(), "\r");
  // The length is given because the text starts with a zero byte; built from the bare literal, the
  // string would end there and be empty.
  EXPECT_EQ(s.poll_key(), std::string("\0\x48", 2));
  EXPECT_EQ(s.poll_key(), "");
}

TEST(PollKey, TraceCarriesTheKey) {
  Recorder host(typing("q", true));
  Services s(host);
  EXPECT_EQ(s.poll_key(), "q");
  const std::string trace = host.trace_text();
  EXPECT_NE(trace.find("\tpoll_key\t\t\"q\"\t"), std::string::npos) << "[" << trace << "]";
}

// input_number through typed keys: the value, and how many times it asked.
struct NumberCase {
  const char* keys;
  float value;
  // How many rows reading "Redo from start" the whole script must leave on the screen.
  int redos;
  // Whether "Overflow" must be shown as well; it comes in addition to the redo, not in its place.
  bool overflow;
};

class InputNumberCases : public ::testing::TestWithParam<NumberCase> {};

TEST_P(InputNumberCases, ValueAndRedos) {
  const NumberCase& c = GetParam();
  Recorder host(typing(c.keys));
  Services s(host);
  EXPECT_EQ(s.input_number(""), c.value);
  EXPECT_EQ(host.keys_left(), 0u);
  int redos = 0, overflows = 0;
  for (int r = 1; r <= 24; ++r) {
    const std::string row = trim_right(read_row(s.display(), r));
    redos += row == "Redo from start";
    overflows += row == "Overflow";
  }
  EXPECT_EQ(redos, c.redos);
  EXPECT_EQ(overflows, c.overflow ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Grammar, InputNumberCases,
                         ::testing::Values(NumberCase{"12ab\r7\r", 7, 1, false},  // letters after digits
                                           NumberCase{"1,2\r3\r", 3, 1, false},   // two numbers
                                           NumberCase{" 7 \r", 7, 0, false},      // blanks around
                                           NumberCase{"\r", 0, 0, false},         // empty answer
                                           NumberCase{"&HFF\r", 255, 0, false},
                                           NumberCase{"-1.5\r", -1.5f, 0, false},
                                           NumberCase{"1E40\r2\r", 2, 1, true},   // too large for single
                                           NumberCase{"x\ry\r9\r", 9, 2, false},
                                           // A Tab is the blank it is: around a number it is
                                           // skipped, between digits it asks again.
                                           NumberCase{"\t7\t\r", 7, 0, false},
                                           NumberCase{"2\t3\r7\r", 7, 1, false},
                                           NumberCase{"2 3\r7\r", 7, 1, false}));

TEST(InputNumber, RedoPictureOnAnEmptyPrompt) {
  // The menu's way: the question printed first, then an empty prompt.
  Recorder host(typing("12ab\r1E40\r3\r"));
  Services s(host);
  s.set_mode(12);
  s.set_colour(8);
  s.print_text("please select a screen mode (0-3)...9 to exit", false);
  EXPECT_EQ(s.input_number(""), 3.0f);
  const Display& d = s.display();
  EXPECT_EQ(trim_right(read_row(d, 1)), "please select a screen mode (0-3)...9 to exit? 12ab");
  EXPECT_EQ(trim_right(read_row(d, 2)), "Redo from start");
  EXPECT_EQ(trim_right(read_row(d, 3)), "? 1E40");
  EXPECT_EQ(trim_right(read_row(d, 4)), "Overflow");
  EXPECT_EQ(trim_right(read_row(d, 5)), "Redo from start");
  EXPECT_EQ(trim_right(read_row(d, 6)), "? 3");
  EXPECT_EQ(trim_right(read_row(d, 7)), "");
  EXPECT_EQ(d.cursor(), (Cursor{7, 1}));
  // Everything in the colour in force, on black.
  for (int col = 1; col <= 15; ++col) {
    const auto cell = read_cell(d, 2, col);
    EXPECT_EQ(cell.background, 0);
    if (cell.character != ' ') {
      EXPECT_EQ(cell.foreground, 8) << col;
    }
  }
}

TEST(InputText, AskingAgainShowsTheWholePrompt) {
  Recorder host(typing("a, b\r  ok\r"));
  Services s(host);
  EXPECT_EQ(s.input_text("stop?"), "ok");
  const Display& d = s.display();
  EXPECT_EQ(trim_right(read_row(d, 1)), "stop?? a, b");
  EXPECT_EQ(trim_right(read_row(d, 2)), "Redo from start");
  EXPECT_EQ(trim_right(read_row(d, 3)), "stop??   ok");
  EXPECT_EQ(d.cursor(), (Cursor{4, 1}));
}

struct TextCase {
  const char* keys;
  const char* value;
  int redos;
};

class InputTextCases : public ::testing::TestWithParam<TextCase> {};

TEST_P(InputTextCases, ValueAndRedos) {
  const TextCase& c = GetParam();
  Recorder host(typing(c.keys));
  Services s(host);
  EXPECT_EQ(s.input_text("q"), c.value);
  int redos = 0;
  for (int r = 1; r <= 24; ++r) redos += trim_right(read_row(s.display(), r)) == "Redo from start";
  EXPECT_EQ(redos, c.redos);
}

// Quotes make a comma part of the text, and a blank after the closing quote is ignored. An empty
// answer is accepted at once, without a redo.
INSTANTIATE_TEST_SUITE_P(Grammar, InputTextCases,
                         ::testing::Values(TextCase{" n \r", "n", 0},
                                           TextCase{"\t s\r", "s", 0},
                                           TextCase{"\"a, b\"\r", "a, b", 0},
                                           TextCase{"\"a, b\" \r", "a, b", 0},
                                           TextCase{"one, two\rN\r", "N", 1},
                                           TextCase{"\r", "", 0},
                                           TextCase{"ns\r", "ns", 0},
                                           // The text keeps a Tab inside it, drops it at the ends.
                                           TextCase{"n\ts\r", "n\ts", 0},
                                           TextCase{"\tn\t\r", "n", 0},
                                           TextCase{"\"a\tb\"\r", "a\tb", 0}));

TEST(LineInput, EchoInTheCurrentColours) {
  Recorder host(typing("ab\r"));
  Services s(host);
  s.set_mode(12);
  s.set_colour(14);
  s.move_cursor(5, 10);
  EXPECT_EQ(s.input_text(""), "ab");
  const Display& d = s.display();
  EXPECT_EQ(read_row(d, 5, 10, 13), "? ab");
  for (int col : {10, 12, 13}) {
    const auto cell = read_cell(d, 5, col);
    EXPECT_EQ(cell.foreground, 14) << col;
    EXPECT_EQ(cell.background, 0) << col;
  }
  EXPECT_EQ(d.cursor(), (Cursor{6, 1}));
}

TEST(LineInput, EchoInTextModeKeepsTheCellColours) {
  Recorder host(typing("7\r"));
  Services s(host);
  s.set_colour(30);  // yellow, blinking
  EXPECT_EQ(s.input_number(""), 7.0f);
  const TextCell c = s.display().cell(0, 1, 3);
  EXPECT_EQ(c.character, '7');
  EXPECT_EQ(c.foreground, 30);
  EXPECT_EQ(c.background, 0);
}

TEST(LineInput, BackspaceTakesTheLastCharacterFromScreenAndAnswer) {
  Recorder host(typing("12\b3\r"));
  Services s(host);
  EXPECT_EQ(s.input_number(""), 13.0f);
  EXPECT_EQ(trim_right(read_row(s.display(), 1)), "? 13");
}

TEST(LineInput, BackspaceAfterTheLastCharacterLeavesItBlank) {
  Recorder host(typing("xyz\b\b\r"));
  Services s(host);
  EXPECT_EQ(s.input_text(""), "x");
  EXPECT_EQ(read_row(s.display(), 1, 1, 6), "? x   ");
}

TEST(LineInput, BackspaceOnAnEmptyAnswerDoesNothing) {
  Recorder host(typing("\b\b5\r"));
  Services s(host);
  s.move_cursor(3, 1);
  s.print_text(">", false);
  EXPECT_EQ(s.input_number(""), 5.0f);
  EXPECT_EQ(trim_right(read_row(s.display(), 3)), ">? 5");
}

TEST(LineInput, BackspaceAcrossTheWrapOfTheEcho) {
  // 78 columns of prompt and "? " fill the row; the echo starts on the next.
  Recorder host(typing("ab\b\bc\r"));
  Services s(host);
  EXPECT_EQ(s.input_text(std::string(78, '-')), "c");
  EXPECT_EQ(trim_right(read_row(s.display(), 2)), "c");
}

TEST(LineInput, BackspaceAfterTheEchoScrolled) {
  // 76 columns of prompt and "? " on the text window's last row: a and b
  // fill it, c wraps and scrolls it up. Three backspaces take c from the
  // new row and b and a from the row the scroll moved up, where d then
  // goes; the row below is left blank.
  Recorder host(typing("abc\b\b\bd\r"));
  Services s(host);
  s.move_cursor(24, 1);
  EXPECT_EQ(s.input_text(std::string(76, '-')), "d");
  EXPECT_EQ(trim_right(read_row(s.display(), 23)), std::string(76, '-') + "? d");
  EXPECT_EQ(trim_right(read_row(s.display(), 24)), "");
}

TEST(LineInput, TabEchoesBlanksToTheNextMultipleOfEight) {
  Recorder host(typing("a\tb\r"));
  Services s(host);
  EXPECT_EQ(s.input_text(""), "a\tb");
  // "? a" ends in column 3; the Tab's blanks fill 4 to 8, b stands in 9.
  EXPECT_EQ(trim_right(read_row(s.display(), 1)), "? a     b");
}

TEST(LineInput, BackspaceTakesAWholeTabBack) {
  Recorder host(typing("a\tx\b\b\bz\r"));
  Services s(host);
  s.move_cursor(1, 1);
  s.print_text(std::string(20, '#'), false);
  s.move_cursor(1, 1);
  EXPECT_EQ(s.input_text(""), "z");
  // a, the Tab's five blanks and x went back; the row beyond them keeps its marks.
  EXPECT_EQ(read_row(s.display(), 1, 1, 9), "? z      ");
  EXPECT_EQ(read_row(s.display(), 1, 10, 20), std::string(11, '#'));
}

TEST(LineInput, TabAtTheEndOfARowStopsPastTheLastColumn) {
  // 76 columns of prompt and "? ": the Tab fills 79 and 80, x wraps.
  Recorder host(typing("\tx\r"));
  Services s(host);
  EXPECT_EQ(s.input_text(std::string(76, '-')), "x");
  EXPECT_EQ(read_row(s.display(), 1, 77, 80), "?   ");
  EXPECT_EQ(trim_right(read_row(s.display(), 2)), "x");
}

TEST(LineInput, AnAnswerHoldsAtMost255Characters) {
  std::string script(300, 'a');
  script += "\r";
  Recorder host(typing(script));
  Services s(host);
  s.set_mode(12);
  EXPECT_EQ(s.input_text(""), std::string(255, 'a'));
  // "? " and 255 letters: rows 1 to 3 full, 97 - 80 = 17 on row 4.
  const Display& d = s.display();
  EXPECT_EQ(read_row(d, 3), std::string(80, 'a'));
  EXPECT_EQ(trim_right(read_row(d, 4)), std::string(17, 'a'));
  EXPECT_EQ(d.cursor(), (Cursor{5, 1}));
}

TEST(LineInput, KeysWithoutCodeAreNotPartOfTheAnswer) {
  Recorder host(typing("4\\x00\\x4B2\r"));
  Services s(host);
  EXPECT_EQ(s.input_number(""), 42.0f);
}

TEST(LineInput, TraceLinesCarryTheResults) {
  Recorder host(typing("x\r2\r s \r", true));
  Services s(host);
  s.input_number("");
  s.input_text("stopping (S) or no stopping (N)...n/s");
  const std::string trace = host.trace_text();
  EXPECT_NE(trace.find("\tinput_number\t\"\"\t2\t"), std::string::npos) << trace;
  EXPECT_NE(trace.find("\tinput_text\t\"stopping (S) or no stopping (N)...n/s\"\t\"s\"\t"), std::string::npos)
      << trace;
}

TEST(LineInput, OutOfKeysStopsTheRecorder) {
  Recorder host(typing("12"));
  Services s(host);
  try {
    s.input_number("");
    FAIL() << "returned without Enter";
  } catch (const ShowStopped& e) {
    EXPECT_EQ(e.status, 3);
  }
}

}  // namespace
}  // namespace whisker
