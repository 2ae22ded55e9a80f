// The two programs' command lines: what each option sets, what --help and
// --version print, and the one-line message and status 2 for everything the
// programs cannot use.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "apps/options.h"
#include "apps/record_options.h"
#include "apps/window_options.h"

namespace whisker {
namespace {

// argv as main gets it, the program's name first.
struct Argv {
  // The name goes in before any pointer is taken: inserting moves the strings, and the pointers
  // would be left on the old places. From then on strings must stay unchanged, and a copy of an
  // Argv would still point into the original's strings.
  explicit Argv(std::vector<std::string> args) : strings(std::move(args)) {
    strings.insert(strings.begin(), "prog");
    for (std::string& s : strings) pointers.push_back(s.data());
    // The C rule for argv: a null pointer follows the last argument.
    pointers.push_back(nullptr);
  }
  // Counts strings rather than pointers, so the closing null is left out: for --out d it is 3,
  // with the program's name.
  int argc() const { return static_cast<int>(strings.size()); }
  char** argv() { return pointers.data(); }
  std::vector<std::string> strings;
  std::vector<char*> pointers;
};

// Reads one command line for whisker-record into o. When art is null the reader still needs a
// string to refer to, and gets one that is thrown away.
cli::Parsed record(std::vector<std::string> args, Recorder::Options& o, std::string* art = nullptr) {
  Argv a(std::move(args));
  std::string ignored;
  // The argument strings die with a on return, so neither o nor the result may keep a pointer into
  // them.
  return read_record_command_line(a.argc(), a.argv(), o, art ? *art : ignored);
}

cli::Parsed window(std::vector<std::string> args, WindowOptions& o) {
  Argv a(std::move(args));
  return read_window_command_line(a.argc(), a.argv(), o);
}

// Text without a line end comes back whole, because substr takes npos as "to the end".
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

TEST(RecordOptions, EveryWayOfWritingAValue) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // A std::function, because the rows hold lambdas of different types, some with captured
    // values.
    std::function<void(const Recorder::Options&)> check;
  };
  // The directory is captured by copy: the check runs in the loop below, long after this call's
  // parameter is gone.
  const auto out_is = [](std::string dir) {
    return [dir](const Recorder::Options& o) { EXPECT_EQ(o.out_dir, dir); };
  };
  const auto time_is = [](int h, int m, int s, int c) {
    return [=](const Recorder::Options& o) {
      // ASSERT leaves only this lambda, before the empty optional would be read; the loop goes on
      // with the next row.
      ASSERT_TRUE(o.time.has_value());
      EXPECT_EQ(o.time->hours, h);
      EXPECT_EQ(o.time->minutes, m);
      EXPECT_EQ(o.time->seconds, s);
      EXPECT_EQ(o.time->hundredths, c);
    };
  };
  // A key is a pair, the character and then a scan code. "\x00\x48a" gives two keys: {0, 0x48},
  // where the zero character brings in the scan code, and {'a', 0}. In the rows "\\r" is a
  // backslash and an r, which the option reader turns into 13.
  const auto keys_are = [](std::vector<Key> keys) {
    return [keys](const Recorder::Options& o) { EXPECT_EQ(o.keys, keys); };
  };
  // A value may begin with a dash, as -d does after --out, and it is split off at the first =
  // only, so --out=a=b gives a=b. Rows about other options carry -o d as well, since a command
  // line without a directory is refused.
  const std::vector<Case> cases = {
      {"--out DIR", {"--out", "d"}, out_is("d")},
      {"--out=DIR", {"--out=d"}, out_is("d")},
      {"-o DIR", {"-o", "d"}, out_is("d")},
      {"-oDIR", {"-od"}, out_is("d")},
      {"a directory that begins with a dash", {"--out", "-d"}, out_is("-d")},
      {"--out=DIR with an = inside", {"--out=a=b"}, out_is("a=b")},
      {"the last --out counts", {"-o", "a", "--out", "b"}, out_is("b")},
      {"--time", {"-o", "d", "--time", "12:34:56.78"}, time_is(12, 34, 56, 78)},
      {"--time=", {"-o", "d", "--time=00:00:00.00"}, time_is(0, 0, 0, 0)},
      {"-t", {"-t", "23:59:59.99", "-o", "d"}, time_is(23, 59, 59, 99)},
      {"--keys", {"-o", "d", "--keys", " 2\\rs\\r"}, keys_are({{' ', 0}, {'2', 0}, {13, 0}, {'s', 0}, {13, 0}})},
      {"-k with a scan code", {"-o", "d", "-k", "\\x00\\x48a"}, keys_are({{0, 0x48}, {'a', 0}})},
      {"--keys=", {"-o", "d", "--keys="}, keys_are({})},
      {"no --keys: a whole visit", {"-o", "d"},
       [](const Recorder::Options& o) {
         // The keys typed when none are given: blank, 0, Enter, n, Enter.
         EXPECT_EQ(o.keys, (std::vector<Key>{{' ', 0}, {'0', 0}, {13, 0}, {'n', 0}, {13, 0}}));
         // A person's pauses: 2 s at the prompt, 3 s to read the menu, 2 s
         // before the paging; Enter follows its answer at once.
         EXPECT_EQ(o.key_pauses, (std::vector<int64_t>{2'000'000'000, 3'000'000'000, 0, 2'000'000'000, 0}));
       }},
      {"--frames", {"-o", "d", "--frames"}, [](const Recorder::Options& o) { EXPECT_TRUE(o.frames); }},
      {"no --frames", {"-o", "d"},
       [](const Recorder::Options& o) {
         EXPECT_FALSE(o.frames);
         EXPECT_FALSE(o.time.has_value());
         // The trace is on without being asked for, unlike the frames.
         EXPECT_TRUE(o.trace);
       }},
      {"a unique abbreviation", {"--ou", "d", "--fr"}, [](const Recorder::Options& o) {
         // The beginnings --ou and --fr are enough because each fits one long name; beginnings
         // that fit several are among the refused rows below.
         EXPECT_EQ(o.out_dir, "d");
         EXPECT_TRUE(o.frames);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh object for each row, so that no value from an earlier row can satisfy a check.
    Recorder::Options o;
    const cli::Parsed p = record(c.args, o);
    // EXPECT rather than ASSERT: after a refusal the row's own check still runs, and the message
    // is shown with the failure.
    EXPECT_TRUE(p.run) << p.err;
    EXPECT_EQ(p.err, "");
    EXPECT_EQ(p.out, "");
    c.check(o);
  }
}

// Each refused command line: its one message line, then the pointer to --help.
TEST(RecordOptions, UsageErrorsAreOneLineAndStatusTwo) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // Characters of the keys are counted from 1, at the backslash of the faulty escape. In "
  // \p1800\p1800\p1800x" the blank is 1 and the escapes begin at 2, 8 and 14. The first two add up
  // to 3600, which is allowed; the third makes 5400, so 14 is named. A full name is never
  // ambiguous: --video also begins --video-height, yet its row gets as far as the fault in
  // --preset.
  const std::vector<Case> cases = {
      {{}, "whisker-record: --out DIR is required"},
      {{"--time", "12:34:56.78"}, "whisker-record: --out DIR is required"},
      {{"--out"}, "whisker-record: option '--out' needs a value (DIR)"},
      {{"-o"}, "whisker-record: option '-o' needs a value (DIR)"},
      {{"--out="}, "whisker-record: --out: needs a directory"},
      {{"-o", "d", "--fast"}, "whisker-record: unknown option '--fast'"},
      {{"-o", "d", "--fast=1"}, "whisker-record: unknown option '--fast'"},
      {{"-o", "d", "-x"}, "whisker-record: unknown option '-x'"},
      {{"-o", "d", "--frames=yes"}, "whisker-record: option '--frames' takes no value"},
      {{"-o", "d", "extra"}, "whisker-record: unexpected argument 'extra'"},
      {{"-o", "d", "--", "--frames"}, "whisker-record: unexpected argument '--frames'"},
      {{"-o", "d", "--", "--help"}, "whisker-record: unexpected argument '--help'"},
      {{"-o", "d", "-t", "12:34"}, "whisker-record: --time: '12:34' is not a time of day HH:MM:SS.CC"},
      {{"-o", "d", "--time=24:00:00.00"}, "whisker-record: --time: '24:00:00.00' is not a time of day HH:MM:SS.CC"},
      {{"-o", "d", "--time", "12:60:00.00"}, "whisker-record: --time: '12:60:00.00' is not a time of day HH:MM:SS.CC"},
      {{"-o", "d", "--time", "12:34:60.00"}, "whisker-record: --time: '12:34:60.00' is not a time of day HH:MM:SS.CC"},
      {{"-o", "d", "--time", "24:00:00.00"}, "whisker-record: --time: '24:00:00.00' is not a time of day HH:MM:SS.CC"},
      // The art is a plain file, or refused: a directory, a device, nothing.
      {{"-o", "d", "--art", "/"}, "whisker-record: --art: '/' is not a file"},
      {{"-o", "d", "--art=/dev/null"}, "whisker-record: --art: '/dev/null' is not a file"},
      {{"-o", "d", "--art="}, "whisker-record: --art: needs a file"},
      {{"-o", "d", "--art", "/no/such/art.asc"}, "whisker-record: --art: '/no/such/art.asc': No such file or directory"},
      {{"-o", "d", "--time", "12:34:56.7"}, "whisker-record: --time: '12:34:56.7' is not a time of day HH:MM:SS.CC"},
      {{"-o", "d", "--time", "+1:34:56.78"}, "whisker-record: --time: '+1:34:56.78' is not a time of day HH:MM:SS.CC"},
      {{"-o", "d", "-k", "a\\qb"}, "whisker-record: --keys: unknown escape \\q (character 2 of the keys)"},
      {{"-o", "d", "-k", "ab\\p"}, "whisker-record: --keys: \\p needs a number of seconds up to 3600, such as \\p1.5 (character 3 of the keys)"},
      {{"-o", "d", "-k", " \\p1800\\p1800\\p1800x"},
       "whisker-record: --keys: the pauses before one key add up to more than 3600 seconds (character 14 of the keys)"},
      {{"-o", "d", "--key-pause", "1,5"}, "whisker-record: --key-pause: '1,5' is not a number of seconds up to 3600"},
      {{"-o", "d", "--keys"}, "whisker-record: option '--keys' needs a value (TEXT)"},
      // An empty value is refused like a wrong one; a video's own choice
      // without a video is refused like its siblings.
      {{"-o", "d", "--video", "v.mp4", "--preset="}, "whisker-record: --preset: needs a name"},
      {{"-o", "d", "--preset="}, "whisker-record: --preset: needs a name"},
      {{"-o", "d", "--video-height", "720"}, "whisker-record: --video-height is for a --video"},
      {{"-o", "d", "--video-height=480", "--frames"}, "whisker-record: --video-height is for a --video"},
      // A beginning of more than one long name is named as such, with them.
      {{"-o", "d", "--vi"}, "whisker-record: option '--vi' is ambiguous; it could be '--video' or '--video-height'"},
      {{"-o", "d", "--v=1"},
       "whisker-record: option '--v' is ambiguous; it could be '--vga-text', '--video', '--video-height' or '--version'"},
      {{"-o", "d", "--k", "x"}, "whisker-record: option '--k' is ambiguous; it could be '--keys', '--key-pause' or '--keyframe-interval'"},
      // The first fault is the one reported.
      {{"--bad", "--out"}, "whisker-record: unknown option '--bad'"},
  };
  for (const Case& c : cases) {
    std::string joined;
    // Brackets show where an argument begins and ends: -k " x" reads as [-k] [ x].
    for (const auto& a : c.args) joined += " [" + a + "]";
    SCOPED_TRACE(joined);
    Recorder::Options o;
    const cli::Parsed p = record(c.args, o);
    EXPECT_FALSE(p.run);
    EXPECT_EQ(p.status, 2);
    EXPECT_EQ(p.out, "");
    // Compared whole, so a second message for a later fault would fail the row too.
    EXPECT_EQ(p.err, std::string(c.message) + "\nTry 'whisker-record --help' for more information.\n");
  }
}

TEST(RecordOptions, HelpAndVersionGoToStandardOutputWithStatusZero) {
  // The first list spells out its type because the loop takes its element type from there; bare
  // braces alone give it none. The rows show that --help needs no --out, and that a fault after it
  // is not reported.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"--out", "d", "--help"}, {"--help", "--bad"}, {"--he"}}) {
    Recorder::Options o;
    const cli::Parsed p = record(args, o);
    EXPECT_FALSE(p.run);
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.err, "");
    EXPECT_EQ(first_line(p.out), "Usage: whisker-record --out DIR [OPTION]...");
    // Only fragments are looked for, so the wording around them may change without breaking the
    // test.
    for (const char* shown : {"-o, --out=DIR", "-t, --time=HH:MM:SS.CC", "-k, --keys=TEXT", "--frames", "--help",
                              "--version", "Exit status"})
      EXPECT_NE(p.out.find(shown), std::string::npos) << shown;
  }
  Recorder::Options o;
  const cli::Parsed p = record({"--version"}, o);
  EXPECT_FALSE(p.run);
  EXPECT_EQ(p.status, 0);
  // Searching backwards from position 0 can match only at the very start, so this asks whether the
  // text begins so. What follows the blank is left open.
  EXPECT_EQ(p.out.rfind("whisker-record (Whisker #20) ", 0), 0u) << p.out;
}

TEST(Options, HelpLinesFitEightyColumns) {
  Recorder::Options r;
  WindowOptions w;
  // The two texts are held by the braced list, which lives as long as the loop, while the results
  // they came from are gone by then.
  for (const std::string& text : {record({"--help"}, r).out, window({"--help"}, w).out}) {
    size_t at = 0;
    while (at < text.size()) {
      const size_t end = text.find('\n', at);
      // This must stop the test: with npos, end + 1 would wrap round to 0 and the loop would start
      // over for ever.
      ASSERT_NE(end, std::string::npos) << "help ends with a line end";
      // The line end is not counted, and exactly 80 is still allowed.
      EXPECT_LE(end - at, 80u) << text.substr(at, end - at);
      at = end + 1;
    }
  }
}

// Where the help column starts: an option's left part with two blanks
// after it fits before column 29; one character more and its help goes on
// the next line. Continuation lines stand under the first.
TEST(Options, HelpTextColumnsExactly) {
  const cli::Program program{"prog", "[OPTION]...", "Does a thing.\n", ""};
  // Accepts whatever value it is given; only the layout of the help is tested here.
  const auto take = [](std::string_view) { return std::string(); };
  struct Case {
    cli::Option option;
    const char* rows;  // the option's rows of the help
  };
  // Help text starts after 28 characters, in column 29. Without a short form six blanks come
  // first: 6 + "--abc=" (6) + "WHATEVER123456" (14) = 26, which leaves room for two blanks. One
  // more digit makes 27 and moves the help down a line. A line end closing the help text adds no
  // empty row.
  const Case cases[] = {
      // "  -a, --" + 18 = 26 characters: fits with its two blanks.
      {{"abcdefghijklmnopqr", 'a', nullptr, "fits", take},
       "  -a, --abcdefghijklmnopqr  fits\n"},
      // 27: the help goes under it.
      {{"abcdefghijklmnopqrs", 'a', nullptr, "too long", take},
       "  -a, --abcdefghijklmnopqrs\n                            too long\n"},
      // The same without a short form, with a value, and two lines of help.
      {{"abc", 0, "WHATEVER123456", "one\ntwo", take},
       "      --abc=WHATEVER123456  one\n                            two\n"},
      {{"abc", 0, "WHATEVER1234567", "one\ntwo\n", take},
       "      --abc=WHATEVER1234567\n                            one\n                            two\n"},
  };
  for (const Case& c : cases) {
    const std::string text = cli::help_text(program, {c.option});
    // The description brings its own line end; the second one here is the empty line before the
    // options.
    const std::string head = "Usage: prog [OPTION]...\nDoes a thing.\n\nOptions:\n";
    // These two rows come from help_text itself, since the test passes in only the one option.
    const std::string tail = "      --help                show this help and exit\n"
                             "      --version             show the version and exit\n";
    EXPECT_EQ(text, head + c.rows + tail) << c.option.name;
  }
}

TEST(WindowOptions, EachOptionAndItsErrors) {
  struct Case {
    std::vector<std::string> args;
    const char* message;  // "" when it runs
    std::function<void(const WindowOptions&)> check;
  };
  // Fills the third place in refused rows, where the loop does not call the check.
  const auto nothing = [](const WindowOptions&) {};
  const std::vector<Case> cases = {
      {{},
       "",
       [](const WindowOptions& o) {
         EXPECT_FALSE(o.fullscreen);
         // 0 lies outside the accepted 1 to 8, so it can only mean that no --scale was given.
         EXPECT_EQ(o.scale, 0);
         EXPECT_FALSE(o.mute);
         EXPECT_FALSE(o.time.has_value());
         EXPECT_EQ(o.renderer, Renderer::automatic);
       }},
      {{"--renderer", "software"}, "", [](const WindowOptions& o) { EXPECT_EQ(o.renderer, Renderer::software); }},
      {{"--renderer=gpu"}, "", [](const WindowOptions& o) { EXPECT_EQ(o.renderer, Renderer::gpu); }},
      {{"--renderer=auto"}, "", [](const WindowOptions& o) { EXPECT_EQ(o.renderer, Renderer::automatic); }},
      {{"--renderer=GPU"}, "whisker: --renderer: 'GPU' is not auto, gpu or software", nothing},
      {{"--renderer"}, "whisker: option '--renderer' needs a value (auto|gpu|software)", nothing},
      {{"--fullscreen"}, "", [](const WindowOptions& o) { EXPECT_TRUE(o.fullscreen); }},
      {{"-f", "--mute"}, "",
       [](const WindowOptions& o) {
         EXPECT_TRUE(o.fullscreen);
         EXPECT_TRUE(o.mute);
       }},
      {{"--scale", "3"}, "", [](const WindowOptions& o) { EXPECT_EQ(o.scale, 3); }},
      {{"--scale=1"}, "", [](const WindowOptions& o) { EXPECT_EQ(o.scale, 1); }},
      {{"--scale=8"}, "", [](const WindowOptions& o) { EXPECT_EQ(o.scale, 8); }},
      {{"-t", "01:02:03.04"}, "",
       [](const WindowOptions& o) {
         ASSERT_TRUE(o.time.has_value());
         EXPECT_EQ(o.time->hundredths, 4);
       }},
      {{"--scale=0"}, "whisker: --scale: '0' is not a whole number from 1 to 8", nothing},
      {{"--scale=9"}, "whisker: --scale: '9' is not a whole number from 1 to 8", nothing},
      {{"--scale", "-2"}, "whisker: --scale: '-2' is not a whole number from 1 to 8", nothing},
      {{"--scale", "2x"}, "whisker: --scale: '2x' is not a whole number from 1 to 8", nothing},
      {{"--scale="}, "whisker: --scale: '' is not a whole number from 1 to 8", nothing},
      {{"--scale=99999999999999"}, "whisker: --scale: '99999999999999' is not a whole number from 1 to 8", nothing},
      {{"--scale"}, "whisker: option '--scale' needs a value (N)", nothing},
      {{"--mute=no"}, "whisker: option '--mute' takes no value", nothing},
      {{"--time", "noon"}, "whisker: --time: 'noon' is not a time of day HH:MM:SS.CC", nothing},
      {{"--time", "23:59:60.00"}, "whisker: --time: '23:59:60.00' is not a time of day HH:MM:SS.CC", nothing},
      {{"--art", "/"}, "whisker: --art: '/' is not a file", nothing},
      {{"ko-whisk.asc"}, "whisker: unexpected argument 'ko-whisk.asc'", nothing},
      {{"--out", "d"}, "whisker: unknown option '--out'", nothing},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += " [" + a + "]";
    SCOPED_TRACE(joined);
    WindowOptions o;
    const cli::Parsed p = window(c.args, o);
    // The first character decides: an empty message starts with its closing zero and marks a row
    // that must run.
    if (*c.message) {
      EXPECT_FALSE(p.run);
      EXPECT_EQ(p.status, 2);
      EXPECT_EQ(p.err, std::string(c.message) + "\nTry 'whisker --help' for more information.\n");
    } else {
      EXPECT_TRUE(p.run) << p.err;
      EXPECT_EQ(p.err, "");
      c.check(o);
    }
  }
}

// A second command line read in the same process starts afresh.
TEST(Options, ASecondParseForgetsTheFirst) {
  Recorder::Options o;
  // The bad option comes last, so this reading fails only after -o d has been passed. The same o
  // then goes into the second reading, which must leave e there and not d.
  ASSERT_FALSE(record({"-o", "d", "--bogus"}, o).run);
  const cli::Parsed p = record({"-t", "11:11:11.11", "-o", "e"}, o);
  EXPECT_TRUE(p.run) << p.err;
  EXPECT_EQ(o.out_dir, "e");
  EXPECT_FALSE(o.frames);
}

// The built programs, as a user runs them.
std::string run_and_read(const std::string& command, int& status) {
  std::string out;
  std::FILE* f = popen(command.c_str(), "r");
  if (!f) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  // Called only after reading to the end, so the child is never cut off or left waiting on a full
  // pipe.
  const int raw = pclose(f);
  // pclose gives a wait status, not the exit code itself. A child ended by a signal has no exit
  // code and is given -1, which matches neither 0 nor 2 below.
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

TEST(Options, BothProgramsPrintUsage) {
  for (const char* name : {"whisker", "whisker-record"}) {
    SCOPED_TRACE(name);
    // The quotes put round this path in the commands keep blanks in the build directory from
    // splitting it.
    const std::string program = std::string(WHISKER_BINARY_DIR) + "/" + name;
    int status = -1;
    // Standard error is dropped, so the usage must have come through standard output.
    const std::string out = run_and_read("'" + program + "' --help 2>/dev/null", status);
    EXPECT_EQ(status, 0);
    // The blank after the name keeps whisker from matching the usage line of whisker-record.
    EXPECT_EQ(first_line(out).rfind(std::string("Usage: ") + name + " ", 0), 0u) << out;
    // The order matters: standard error is first sent to the pipe, then standard output is
    // dropped. The other way round both would be lost and err would be empty.
    const std::string err = run_and_read("'" + program + "' --no-such-option 2>&1 >/dev/null", status);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(err, std::string(name) + ": unknown option '--no-such-option'\nTry '" + name +
                       " --help' for more information.\n");
  }
}

}  // namespace
}  // namespace whisker
