#pragma once
// Command lines as the usual tools read them (getopt_long): --opt=value and
// --opt value, short forms, `--` ends the options, --help and --version.
// Each program lists its options in one table; a row says how the option is
// written, what it is for (the --help text) and what to do with its value.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/host.h"

namespace whisker::cli {

struct Option {
  const char* name;        // the long form, without "--"
  char short_name;         // 0: only the long form
  const char* value_name;  // nullptr: takes no value; else its name in --help ("DIR")
  const char* help;        // one or more lines ('\n') for --help
  // Takes the value ("" for an option without one). Returns why the value
  // is refused, or "" when it is taken.
  std::function<std::string(std::string_view value)> take;
};

struct Program {
  const char* name;      // as in messages: "whisker-record"
  const char* synopsis;  // after "Usage: NAME ": "--out DIR [OPTION]..."
  const char* about;     // lines after the usage line
  const char* epilogue;  // lines after the options (exit statuses); may be ""
};

// What the command line leaves the program to do: run, or stop at once with
// `status`, having printed `out` on standard output and `err` on standard
// error (--help, --version, a usage error).
struct Parsed {
  std::string program;  // as in messages
  bool run = true;
  int status = 0;
  std::string out;
  std::string err;
};

// Reads argv[1..argc) against `options`. Neither program takes operands: one
// left over (also after `--`) is a usage error.
Parsed parse(const Program& program, const std::vector<Option>& options, int argc, char* const* argv);

// A usage error found after parsing (a required option missing): the message
// line and the pointer to --help, status 2.
Parsed usage_error(const Program& program, const std::string& message);

// The --help text.
std::string help_text(const Program& program, const std::vector<Option>& options);

// Prints what `parsed` holds; the status to exit with. Help or version
// text that cannot be written (standard output full, closed or a broken
// pipe) is a failure: one line on standard error and status 1.
int report(const Parsed& parsed);

// 'text', for messages about a value.
std::string quoted(std::string_view text);

// Values both programs read.
// HH:MM:SS.CC, two digits each, a real time of day.
std::optional<TimeOfDay> read_time_of_day(std::string_view text);
// A file the program can read: "" when it is one, else why not.
std::string check_readable_file(std::string_view path);
// A whole number in [low, high], decimal digits only.
std::optional<int> read_whole_number(std::string_view text, int low, int high);

// Rows both programs have.
// --time/-t HH:MM:SS.CC into `time`.
Option time_option(std::optional<TimeOfDay>& time);
// --art FILE into `art`, a file the program can read.
Option art_option(std::string& art);

}  // namespace whisker::cli
