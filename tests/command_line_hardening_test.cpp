// What the three programs do with a command line they cannot serve: help
// and version text that cannot be written, options the interpreter does not
// know. Each says why in one line on standard error, with its status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/test_support.h"

namespace whisker {
namespace {

const std::string bin = WHISKER_BINARY_DIR;

struct Unwritable {
  const char* where;
  std::string out;  // standard output's file; "": a pipe nobody reads
  const char* says;
};

// --help and --version into a full disk or a reader that is gone fail
// (status 1) instead of claiming success with nothing shown.
TEST(CommandLineHelp, UnwritableOutputIsAFailureWithItsCause) {
  const std::vector<Unwritable> outputs = {{"a full disk", "/dev/full", "No space left on device"},
                                           {"a broken pipe", "", "Broken pipe"}};
  for (const char* program : {"whisker", "whisker-record", "whisker-cmd"}) {
    for (const char* option : {"--help", "--version"}) {
      for (const Unwritable& u : outputs) {
        SCOPED_TRACE(std::string(program) + " " + option + " into " + u.where);
        support::ChildOptions o;
        o.guard_s = 60;
        if (u.out.empty())
          o.broken_stdout = true;
        else
          o.out = u.out;
        const support::ChildRun r = support::run_child({bin + "/" + program, option}, o);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string(program) + ": cannot write to standard output: " + u.says + "\n");
      }
      // Written, it is a success.
      support::ChildOptions o;
      o.guard_s = 60;
      const support::ChildRun r = support::run_child({bin + "/" + program, option}, o);
      EXPECT_EQ(r.status, 0) << program << " " << option;
      EXPECT_EQ(r.err, "");
    }
  }
}

// The interpreter is started as "whisker-cmd /C LINE"; anything else,
// nothing at all included, is a mistake of whoever started it, refused with
// the usage (it used to run nothing and say nothing, status 0).
TEST(CommandLineInterpreter, RefusesWhatItDoesNotKnowWithItsUsage) {
  const struct {
    std::vector<std::string> args;
    const char* first_line;
  } cases[] = {
      {{"--anything"}, "whisker-cmd: unknown option '--anything'"},
      {{"-x", "/C", "type a"}, "whisker-cmd: unknown option '-x'"},
      {{"/K", "type a"}, "whisker-cmd: unknown option '/K'"},
      {{"type a"}, "whisker-cmd: unexpected argument 'type a'"},
      // No arguments at all: no /C, nothing said what to run.
      {{}, "whisker-cmd: no /C COMMAND-LINE"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {bin + "/whisker-cmd"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.first_line);
    support::ChildOptions o;
    o.guard_s = 60;
    const support::ChildRun r = support::run_child(argv, o);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, std::string(c.first_line) + "\nUsage: whisker-cmd /C COMMAND-LINE\n");
  }
  // An empty command line is nothing to do, and no mistake.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"/C"}, {"/c", ""}}) {
    std::vector<std::string> argv = {bin + "/whisker-cmd"};
    argv.insert(argv.end(), args.begin(), args.end());
    support::ChildOptions o;
    o.guard_s = 60;
    const support::ChildRun r = support::run_child(argv, o);
    EXPECT_EQ(r.status, 0) << args.size();
    EXPECT_EQ(r.err, "");
  }
}

}  // namespace
}  // namespace whisker
