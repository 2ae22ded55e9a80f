/*
 * Checks the escape parser by the calls it makes on its target. A recorder turns each call into a
 * short word, and the tests compare the joined words with an expected line. The table cases run
 * through the parser whole, byte by byte and with glyphs taken in limited runs, and must read the
 * same each time. The single tests after them cover what a table cannot show well: length limits,
 * run sizes, and state kept between feeds.
 */
#include "services/ansi_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace whisker {
namespace {

using namespace std::string_literals;

// Writes down every action as a short word; runs of glyphs become one
// quoted token, with unprintable bytes as <XX>.
class Recorder : public AnsiTarget {
 public:
  std::vector<std::string> log;

  std::string joined() const {
    std::string s;
    // The separator goes before each entry but the first, so an empty log gives an empty string,
    // which is what cases without any action expect.
    for (const std::string& e : log) s += (s.empty() ? "" : " | ") + e;
    return s;
  }

  void glyph(uint8_t code) override {
    std::string g;
    if (code >= 0x20 && code < 0x7F) {
      g = std::string(1, static_cast<char>(code));
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "<%02X>", code);
      g = buf;
    }
    // A glyph joins the last entry only when no other action came between. It is inserted before
    // the closing quote: after "a", the glyph b turns the entry into "ab". How the parser divides
    // its glyph calls therefore does not show in the log.
    if (!log.empty() && log.back().size() >= 2 && log.back().front() == '"' && in_run_) {
      log.back().insert(log.back().size() - 1, g);
    } else {
      log.push_back('"' + g + '"');
    }
    in_run_ = true;
  }
  void carriage_return() override { add("cr"); }
  void line_feed() override { add("lf"); }
  void backspace() override { add("bs"); }
  void bell() override { add("bell"); }
  void tab() override { add("tab"); }
  void cursor_up(int n) override { add("up " + std::to_string(n)); }
  void cursor_down(int n) override { add("down " + std::to_string(n)); }
  void cursor_forward(int n) override { add("forward " + std::to_string(n)); }
  void cursor_back(int n) override { add("back " + std::to_string(n)); }
  void cursor_position(int row, int column) override {
    add("pos " + std::to_string(row) + "," + std::to_string(column));
  }
  void save_cursor() override { add("save"); }
  void restore_cursor() override { add("restore"); }
  void erase_display() override { add("erase display"); }
  void erase_line() override { add("erase line"); }
  void set_attribute(int code) override { add("attr " + std::to_string(code)); }
  void set_wrap(bool on) override { add(on ? "wrap on" : "wrap off"); }

 private:
  // Ending the run here makes the next glyph open a new quoted entry, so text before and after an
  // action stays apart, as in "a" | cr | "b".
  void add(std::string s) {
    log.push_back(std::move(s));
    in_run_ = false;
  }
  bool in_run_ = false;
};

struct Case {
  std::string input;
  std::string actions;
};

// Lets a failed case print its input readably, with ESC as a word and other unprintable bytes as
// decimal numbers.
std::ostream& operator<<(std::ostream& os, const Case& c) {
  for (char ch : c.input) {
    if (ch == 0x1B) {
      os << "ESC";
    } else if (ch >= 0x20 && ch < 0x7F) {
      os << ch;
    } else {
      // The cast keeps bytes from 0x80 up positive where char is signed: 0x82 prints as <130>, not
      // <-126>.
      os << "<" << int(static_cast<unsigned char>(ch)) << ">";
    }
  }
  return os;
}

std::string record(const std::string& input) {
  Recorder r;
  AnsiParser p(r);
  p.feed(input);
  return r.joined();
}

// A target that takes glyphs in runs of at most `most` (as a grid takes
// only what fits in a row), leaving the rest to come one by one.
class RunRecorder : public Recorder {
 public:
  explicit RunRecorder(size_t most) : most_(most) {}
  // Records the glyphs it accepts through glyph(), so the log matches that of the plain recorder,
  // and returns how many it took. The counts go into runs, where a test can see how the text was
  // divided.
  size_t glyphs(const uint8_t* codes, size_t size) override {
    const size_t n = std::min(size, most_);
    for (size_t i = 0; i < n; ++i) glyph(codes[i]);
    runs.push_back(n);
    return n;
  }
  std::vector<size_t> runs;

 private:
  size_t most_;
};

// Feeding single bytes puts a break at every possible place, so the parser has to carry all its
// state from one call to the next.
std::string record_byte_by_byte(const std::string& input) {
  Recorder r;
  AnsiParser p(r);
  for (char c : input) p.feed(static_cast<uint8_t>(c));
  return r.joined();
}

std::string record_in_runs(const std::string& input, size_t most) {
  RunRecorder r(most);
  AnsiParser p(r);
  p.feed(input);
  return r.joined();
}

class AnsiParserTest : public ::testing::TestWithParam<Case> {};

TEST_P(AnsiParserTest, Acts) { EXPECT_EQ(record(GetParam().input), GetParam().actions); }

// Whole, byte by byte, or with the glyphs taken in runs: the same actions.
TEST_P(AnsiParserTest, ActsTheSameHoweverFed) {
  EXPECT_EQ(record_byte_by_byte(GetParam().input), GetParam().actions);
  // Limits of 1 and 3 make the target accept part of a longer run. The parser must then go on at
  // the first glyph not taken; skipping or repeating one would change the quoted text.
  EXPECT_EQ(record_in_runs(GetParam().input, 1), GetParam().actions);
  EXPECT_EQ(record_in_runs(GetParam().input, 3), GetParam().actions);
}

// Bytes that are not one of the handled controls are drawn as glyphs, even NUL, 0x1A and 0x7F. The
// s suffix gives that input its full length; as a plain C string it would end at its leading NUL.
INSTANTIATE_TEST_SUITE_P(
    Text, AnsiParserTest,
    ::testing::Values(Case{"Hello, world", "\"Hello, world\""},
                      Case{"a\r\nb\b\a\tc", "\"a\" | cr | lf | \"b\" | bs | bell | tab | \"c\""},
                      Case{"\0\x01\x0C\x1A\x7F\xB0\xFF"s, "\"<00><01><0C><1A><7F><B0><FF>\""},
                      Case{"", ""}));

// A missing or zero count moves by 1, and a missing or zero row or column means 1. Surplus
// parameters are ignored, so 2;9D goes back 2. Numbers are capped at 9999, which the thirty-digit
// case reaches without overflowing.
INSTANTIATE_TEST_SUITE_P(
    Cursor, AnsiParserTest,
    ::testing::Values(Case{"\x1b[A", "up 1"}, Case{"\x1b[3A", "up 3"}, Case{"\x1b[0A", "up 1"},
                      Case{"\x1b[B", "down 1"}, Case{"\x1b[12B", "down 12"},
                      Case{"\x1b[C", "forward 1"}, Case{"\x1b[40C", "forward 40"},
                      Case{"\x1b[D", "back 1"}, Case{"\x1b[2;9D", "back 2"},
                      Case{"\x1b[H", "pos 1,1"}, Case{"\x1b[5H", "pos 5,1"},
                      Case{"\x1b[5;10H", "pos 5,10"}, Case{"\x1b[;10H", "pos 1,10"},
                      Case{"\x1b[0;0f", "pos 1,1"}, Case{"\x1b[7;3f", "pos 7,3"},
                      Case{"\x1b[2;3;4H", "pos 2,3"}, Case{"\x1b[s\x1b[u", "save | restore"},
                      Case{"\x1b[99999;99999H", "pos 9999,9999"},
                      Case{"\x1b[123456789012345678901234567890A", "up 9999"}));

// The parameter makes no difference to J: 0, 1, 2 and none at all each erase the whole display.
INSTANTIATE_TEST_SUITE_P(
    Erase, AnsiParserTest,
    ::testing::Values(Case{"\x1b[2J", "erase display"}, Case{"\x1b[J", "erase display"},
                      Case{"\x1b[0J", "erase display"}, Case{"\x1b[1J", "erase display"},
                      Case{"\x1b[K", "erase line"}, Case{"\x1b[0K", "erase line"}));

// Each parameter becomes a call of its own, in order. An empty one counts as 0, so 1;m sets 1 and
// then resets with 0. Codes the parser does not support are passed over without a call.
INSTANTIATE_TEST_SUITE_P(
    Attributes, AnsiParserTest,
    ::testing::Values(Case{"\x1b[0;1;33;44m", "attr 0 | attr 1 | attr 33 | attr 44"},
                      Case{"\x1b[m", "attr 0"}, Case{"\x1b[5;7;8m", "attr 5 | attr 7 | attr 8"},
                      Case{"\x1b[30;37;40;47m", "attr 30 | attr 37 | attr 40 | attr 47"},
                      Case{"\x1b[2;4;29;38;39;48;90m", ""}, Case{"\x1b[1;m", "attr 1 | attr 0"},
                      Case{"\x1b[31mred\x1b[0m", "attr 31 | \"red\" | attr 0"}));

// Wrap needs a prefix of = or ?, the number 7 and a final h or l. The last case lacks one of these
// in each of its four sequences and does nothing.
INSTANTIATE_TEST_SUITE_P(
    Wrap, AnsiParserTest,
    ::testing::Values(Case{"\x1b[=7l", "wrap off"}, Case{"\x1b[=7h", "wrap on"},
                      Case{"\x1b[?7l", "wrap off"}, Case{"\x1b[?7h", "wrap on"},
                      Case{"\x1b[=3h\x1b[=h\x1b[7h\x1b[=7m", ""}));

// Redefinitions are read to their end and dropped without any action. A quoted string ends only at
// the kind of quote that opened it, so the apostrophe in "it's" is text. Quoted text also voids a
// sequence with another final byte: "text"m sets no attribute.
INSTANTIATE_TEST_SUITE_P(
    KeyRedefinition, AnsiParserTest,
    ::testing::Values(Case{"\x1b[0;68;\"dir\";13p", ""},
                      Case{"\x1b[0;68;\"dir\";13pok", "\"ok\""}, Case{"\x1b[65;66p", ""},
                      Case{"\x1b[\"A\";\"B\"p", ""},
                      // Whatever sits inside the quotes stays inside them.
                      Case{"\x1b[0;59;\"x\x1b[2J;\r\nm\";13p.", "\".\""},
                      Case{"\x1b[\"text\"m\x1b[\"t\"H", ""},
                      // Single quotes, as some key-macro files write them.
                      Case{"\x1b[0;59;'dir';13p", ""}, Case{"\x1b[0;59;'dir';13pok", "\"ok\""},
                      Case{"\x1b[0;59;'say \"hi\"';13p.", "\".\""},
                      Case{"\x1b[0;59;\"it's\";13p.", "\".\""},
                      Case{"\x1b[0;59;'x\x1b[2J\r\n';13p.", "\".\""}));

// An ESC not followed by [ is drawn as a glyph and the next byte is read afresh, so a second ESC
// can still begin a sequence. Complete sequences with an unsupported final byte, such as 6n,
// vanish. The literal before Ax is split because \x would otherwise take the A as a further hex
// digit.
INSTANTIATE_TEST_SUITE_P(
    OtherEscapes, AnsiParserTest,
    ::testing::Values(Case{"\x1b" "Ax", "\"<1B>Ax\""}, Case{"\x1b\x1b[A", "\"<1B>\" | up 1"},
                      Case{"\x1b\r", "\"<1B>\" | cr"}, Case{"\x1b[6nok", "\"ok\""},
                      Case{"\x1b[5@x", "\"x\""}));

// A byte that no sequence may hold drops the sequence and is then read as
// ordinary output.
INSTANTIATE_TEST_SUITE_P(
    Invalid, AnsiParserTest,
    ::testing::Values(Case{"\x1b[3\x82z", "\"<82>z\""}, Case{"\x1b[2 A", "\" A\""},
                      Case{"\x1b[2\nA", "lf | \"A\""}, Case{"\x1b[1\x1b[2A", "up 2"},
                      Case{"\x1b[1;2>m", "\">m\""}, Case{"\x1b[1=A", "\"=A\""},
                      Case{"\x1b[1:2m", "\":2m\""}));

// Fills every parameter slot with 1 and then sends 485 more of 44. The surplus must be read and
// discarded without an attr 44, and without disturbing the text that follows the final m.
TEST(AnsiParser, ManyParametersKeepOnlyTheFirst) {
  std::string seq = "\x1b[";
  for (size_t i = 0; i < AnsiParser::max_parameters; ++i) seq += "1;";
  for (int i = 0; i < 484; ++i) seq += "44;";
  seq += "44mok";
  Recorder r;
  AnsiParser p(r);
  p.feed(seq);
  std::vector<std::string> expected(AnsiParser::max_parameters, "attr 1");
  expected.push_back("\"ok\"");
  EXPECT_EQ(r.log, expected);
}

TEST(AnsiParser, GlyphRunsStopAtControlBytesAndTheLongestRun) {
  // A limit of 1000 is meant to take each run whole, so the sizes recorded are the parser's own
  // divisions.
  RunRecorder r(1000);
  AnsiParser p(r);
  const std::string input = "abc\r" + std::string(AnsiParser::longest_glyph_run + 4, 'x') + "\x1b[1mz";
  p.feed(input);
  // The carriage return ends the first run at 3. The x's exceed the longest run by 4 and come as a
  // full run and a rest of 4; the z after the sequence is a run of 1. In the joined log the x's
  // are still one entry.
  EXPECT_EQ(r.runs, (std::vector<size_t>{3, AnsiParser::longest_glyph_run, 4, 1}));
  EXPECT_EQ(r.joined(), "\"abc\" | cr | \"" + std::string(AnsiParser::longest_glyph_run + 4, 'x') + "\" | attr 1 | \"z\"");
}

// Walks through one input by hand, with feed taking over where feed_run returns 0. The offsets
// skip c and d on purpose: they are never fed, so the log holds only "ab".
TEST(AnsiParser, FeedRunReadsOnlyWhatNeedsNoAction) {
  RunRecorder r(2);
  AnsiParser p(r);
  const std::string input = "abcd\x1b[12;34Hef";
  const auto* b = reinterpret_cast<const uint8_t*>(input.data());
  EXPECT_EQ(p.feed_run(b, input.size()), 2u);       // "ab": what the target took
  EXPECT_EQ(p.feed_run(b + 4, input.size() - 4), 0u);  // ESC needs a step of its own
  p.feed(b[4]);
  EXPECT_EQ(p.feed_run(b + 5, input.size() - 5), 0u);  // so does '['
  p.feed(b[5]);
  // Digits and separators only gather parameters, so they can go in one step. The H is left over
  // because it moves the cursor, and nothing new is logged until it is fed.
  EXPECT_EQ(p.feed_run(b + 6, input.size() - 6), 5u);  // "12;34", up to the final byte
  EXPECT_EQ(r.joined(), "\"ab\"");
  p.feed(b[11]);
  EXPECT_EQ(r.joined(), "\"ab\" | pos 12,34");
}

// The limit counts the bytes after the [. With two digits too many, the first longest_sequence
// sevens are swallowed and the last two show as text, along with the C that would have ended the
// sequence.
TEST(AnsiParser, LongRunOfDigitsIsAbandonedAtTheSameByteHoweverFed) {
  const std::string input = "\x1b[" + std::string(AnsiParser::longest_sequence + 2, '7') + "Cok";
  const std::string expected = "\"77Cok\"";
  EXPECT_EQ(record(input), expected);
  EXPECT_EQ(record_byte_by_byte(input), expected);
  // Just inside the limit it still acts, its number capped.
  const std::string inside = "\x1b[" + std::string(AnsiParser::longest_sequence - 1, '7') + "Cok";
  EXPECT_EQ(record(inside), "forward 9999 | \"ok\"");
  EXPECT_EQ(record_byte_by_byte(inside), "forward 9999 | \"ok\"");
}

// The number 12 arrives as 1 and 2 in separate feeds and must come out as one move of 12. The text
// before the sequence is not held back: "ab" is logged while the sequence is still open. The three
// calls also use different overloads of feed on the same state.
TEST(AnsiParser, SequenceSplitAcrossFeeds) {
  Recorder r;
  AnsiParser p(r);
  p.feed("ab\x1b[1");
  EXPECT_EQ(r.joined(), "\"ab\"");
  EXPECT_TRUE(p.in_sequence());
  p.feed(std::string_view("2"));
  EXPECT_EQ(r.joined(), "\"ab\"");
  p.feed(uint8_t{'C'});
  EXPECT_EQ(r.joined(), "\"ab\" | forward 12");
  EXPECT_FALSE(p.in_sequence());
}

// Until the next byte comes, the ESC could be a glyph or the start of a sequence, so nothing is
// logged for it, yet in_sequence() already holds.
TEST(AnsiParser, LoneEscapeWaitsForTheNextByte) {
  Recorder r;
  AnsiParser p(r);
  p.feed("x\x1b");
  EXPECT_EQ(r.joined(), "\"x\"");
  EXPECT_TRUE(p.in_sequence());
  p.feed("[K");
  EXPECT_EQ(r.joined(), "\"x\" | erase line");
}

// Without the reset, 2C would complete the open sequence as a move of 12. After it, both bytes are
// plain text, and the dropped part leaves no trace in the log.
TEST(AnsiParser, ResetForgetsAnUnfinishedSequence) {
  Recorder r;
  AnsiParser p(r);
  p.feed("\x1b[1");
  p.reset();
  EXPECT_FALSE(p.in_sequence());
  p.feed("2C");
  EXPECT_EQ(r.joined(), "\"2C\"");
}

// The opening quote and longest_sequence - 1 x's use up the limit together. The 100 x's beyond it
// are text again, and so are the late closing quote and the p. This keeps a stray quote from
// swallowing all the output after it.
TEST(AnsiParser, UnclosedQuoteGivesUpAfterTheLongestSequence) {
  const size_t tail = 100;
  std::string input = "\x1b[\"" + std::string(AnsiParser::longest_sequence - 1 + tail, 'x') + "\"p";
  Recorder r;
  AnsiParser p(r);
  p.feed(input);
  // The quote and the x's up to the limit are dropped; the rest shows.
  EXPECT_EQ(r.joined(), '"' + std::string(tail, 'x') + "\"p\"");
  EXPECT_FALSE(p.in_sequence());
}

// The fixed parts take 8 bytes, 6 up to and including the opening quote and 2 for the closing
// quote and p, so the filler is longest_sequence - 8 long.
TEST(AnsiParser, LongestSequenceStillActs) {
  // A key redefinition exactly at the limit is swallowed whole, and the
  // parser is back in text right after it.
  std::string body = "0;68;\"" + std::string(AnsiParser::longest_sequence - 8, 'd') + "\"p";
  ASSERT_EQ(body.size(), AnsiParser::longest_sequence);
  EXPECT_EQ(record("\x1b[" + body + "ok"), "\"ok\"");
}

}  // namespace
}  // namespace whisker
