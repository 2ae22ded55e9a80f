/*
 * Turns a command line into calls on the option rows' `take` functions, with getopt_long doing the
 * splitting. parse() builds getopt's tables from the rows, hands each value to its row and stops
 * at the first refusal; the outcome comes back as a Parsed, and nothing is printed until report()
 * is called with it. parse() works through getopt's global variables (optind, optopt, optarg), so
 * two calls must not overlap. The readers near the end turn text into checked values, and
 * time_option() and art_option() wrap two of them as ready rows that write into the caller's
 * variables.
 */
#include "apps/options.h"

#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdio>

#include "services/errors.h"

#ifndef WHISKER_VERSION
#define WHISKER_VERSION "unknown"
#endif

namespace whisker::cli {

namespace {

// getopt_long hands back this plus the row's index for a long option, so a
// row's short form and its long form are told apart in messages.
constexpr int long_base = 256;

std::string try_help(const Program& program) {
  return std::string("Try '") + program.name + " --help' for more information.\n";
}

// `run` is false here, so a caller that tests it stops; the text waits in `err` for report().
Parsed failure(const Program& program, const std::string& message) {
  Parsed p;
  p.program = program.name;
  p.run = false;
  p.status = exit_status::bad_options;
  p.err = std::string(program.name) + ": " + message + "\n" + try_help(program);
  return p;
}

// How the user wrote the option getopt just refused: the long form up to any
// '=', or the short one.
std::string as_written(const char* arg, int short_name) {
  // "--out=x" gives "--out"; without a '=' find() returns npos and the whole argument is kept. A
  // null `arg` falls through to the short form.
  if (arg && arg[0] == '-' && arg[1] == '-') {
    std::string_view text(arg);
    return std::string(text.substr(0, text.find('=')));
  }
  return std::string("-") + static_cast<char>(short_name);
}

// The long options `written` ("--vi") is a beginning of, when it begins
// more than one ("'--video' or '--video-height'"); "" when it is unknown or
// names one. getopt_long with its own messages off calls both unknown.
std::string candidates_for(const std::string& written, const std::vector<struct option>& longs) {
  // A bare "--" is a beginning of every long name, so at least one letter must follow it.
  if (written.size() < 3 || written.compare(0, 2, "--") != 0) return "";
  const std::string_view begun = std::string_view(written).substr(2);
  std::vector<std::string> found;
  for (const struct option& o : longs)
    if (o.name && std::string_view(o.name).starts_with(begun)) found.push_back(std::string("'--") + o.name + "'");
  // A single match is no ambiguity, so the caller goes on to call the option unknown.
  if (found.size() < 2) return "";
  std::string text;
  for (size_t i = 0; i < found.size(); ++i) {
    // Only the last name is joined by "or": three matches read "'--a', '--b' or '--c'".
    if (i > 0) text += i + 1 == found.size() ? " or " : ", ";
    text += found[i];
  }
  return text;
}

}  // namespace

Parsed usage_error(const Program& program, const std::string& message) { return failure(program, message); }

std::string help_text(const Program& program, const std::vector<Option>& options) {
  std::string text = std::string("Usage: ") + program.name + " " + program.synopsis + "\n" + program.about;
  text += "\nOptions:\n";
  constexpr size_t column = 28;
  auto row = [&](char short_name, const std::string& long_form, std::string_view help) {
    std::string left = "  ";
    left += short_name ? std::string("-") + short_name + ", " : std::string("    ");
    left += long_form;
    // At least two blanks must part the option from its help. "  -t, --time=HH:MM:SS.CC" is 24
    // wide and stays on the line; "      --keyframe-interval=SECONDS" is 33, so it gets a line of
    // its own and the help starts below it, after 28 blanks.
    if (left.size() + 2 > column) {
      text += left + "\n";
      left.clear();
    }
    left.resize(column, ' ');
    // Continuation lines of the help stand under its first.
    size_t at = 0;
    while (true) {
      const size_t end = help.find('\n', at);
      text += left;
      text += help.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
      text += "\n";
      // A newline that ends the help text adds no empty row.
      if (end == std::string_view::npos || end + 1 == help.size()) break;
      at = end + 1;
      left.assign(column, ' ');
    }
  };
  for (const Option& o : options) {
    std::string long_form = std::string("--") + o.name;
    if (o.value_name) long_form += std::string("=") + o.value_name;
    row(o.short_name, long_form, o.help);
  }
  // These two are not in the table: parse() adds them itself, so they are listed by hand here.
  row(0, "--help", "show this help and exit");
  row(0, "--version", "show the version and exit");
  if (program.epilogue && *program.epilogue) text += std::string("\n") + program.epilogue;
  return text;
}

// Values are taken as they are met, so what earlier options stored stays stored when a later one
// is refused, and an option given twice calls its `take` twice.
Parsed parse(const Program& program, const std::vector<Option>& options, int argc, char* const* argv) {
  // "+": options end at the first operand, as the user wrote them; ":": a
  // missing value is told apart from an unknown option.
  std::string shorts = "+:";
  std::vector<struct option> longs;
  for (size_t i = 0; i < options.size(); ++i) {
    const Option& o = options[i];
    // With a null flag getopt_long returns the last field: row 3 comes back as 259, above any
    // character code, and 259 - 256 finds the row again.
    longs.push_back({o.name, o.value_name ? required_argument : no_argument, nullptr, long_base + static_cast<int>(i)});
    if (o.short_name) {
      shorts += o.short_name;
      if (o.value_name) shorts += ':';
    }
  }
  // The first two numbers past the rows: with 20 rows, 276 and 277. Both must be handled before
  // `c` is used as an index, since `options` has no such rows.
  const int help = long_base + static_cast<int>(options.size());
  const int version = help + 1;
  longs.push_back({"help", no_argument, nullptr, help});
  longs.push_back({"version", no_argument, nullptr, version});
  // getopt_long finds the end of the array by this row of zeros.
  longs.push_back({nullptr, 0, nullptr, 0});

  auto by_short = [&](int c) -> const Option* {
    for (const Option& o : options)
      if (o.short_name && o.short_name == c) return &o;
    return nullptr;
  };

  optind = 0;  // glibc: start afresh, also for a second command line
  opterr = 0;  // the messages are ours, one line each
  while (true) {
    const int c = getopt_long(argc, argv, shorts.c_str(), longs.data(), nullptr);
    if (c == -1) break;
    // Acts at once: whatever follows --help is not read, but a bad option before it has already
    // ended the parse.
    if (c == help) {
      Parsed p;
      p.program = program.name;
      p.run = false;
      p.out = help_text(program, options);
      return p;
    }
    if (c == version) {
      Parsed p;
      p.program = program.name;
      p.run = false;
      p.out = std::string(program.name) + " (Whisker #20) " WHISKER_VERSION "\n";
      return p;
    }
    // After a long option or a missing value, optind has moved past the argument concerned, so
    // that one is just before it.
    const char* last = optind > 0 && optind <= argc ? argv[optind - 1] : nullptr;
    if (c == ':') {
      // optopt holds the row's number for a long option and the character for a short one.
      const Option* o = optopt >= long_base ? &options[optopt - long_base] : by_short(optopt);
      return failure(program, "option '" + as_written(last, optopt) + "' needs a value" +
                                  (o ? std::string(" (") + o->value_name + ")" : std::string()));
    }
    if (c == '?') {
      // Three cases share '?': a row's number means a known long option was given "=value",
      // another nonzero value is an unknown short option, and 0 is a long name that is unknown or
      // ambiguous.
      if (optopt >= long_base) return failure(program, "option '" + as_written(last, 0) + "' takes no value");
      if (optopt != 0) return failure(program, std::string("unknown option '-") + static_cast<char>(optopt) + "'");
      const std::string written = as_written(last, 0);
      const std::string candidates = candidates_for(written, longs);
      if (!candidates.empty())
        return failure(program, "option '" + written + "' is ambiguous; it could be " + candidates);
      return failure(program, "unknown option '" + written + "'");
    }
    const Option* o = c >= long_base ? &options[c - long_base] : by_short(c);
    if (!o) return failure(program, "unknown option");  // getopt gave a character we did not list
    // optarg is null for an option without a value, and a string_view must not be built from a
    // null pointer.
    const std::string why = o->take(optarg ? std::string_view(optarg) : std::string_view());
    if (!why.empty()) return failure(program, std::string("--") + o->name + ": " + why);
  }
  // Since reading stops at the first operand, "x --help" is refused for 'x' and the help is not
  // shown.
  if (optind < argc) return failure(program, std::string("unexpected argument '") + argv[optind] + "'");
  Parsed p;
  p.program = program.name;
  return p;
}

int report(const Parsed& parsed) {
  if (!parsed.out.empty()) {
    errno = 0;
    // The flush makes a write error show up here, not at exit when the status is already settled.
    // errno is cleared first so that an old value is not given as the reason.
    const bool written = std::fputs(parsed.out.c_str(), stdout) >= 0 && std::fflush(stdout) == 0 && !std::ferror(stdout);
    if (!written) {
      const int why = errno;
      std::fprintf(stderr, "%s: cannot write to standard output: %s\n", parsed.program.c_str(),
                   why ? std::strerror(why) : "write error");
      return exit_status::failed;
    }
  }
  std::fputs(parsed.err.c_str(), stderr);
  return parsed.status;
}

std::string quoted(std::string_view text) {
  std::string q;
  q.reserve(text.size() + 2);
  q += '\'';
  q += text;
  q += '\'';
  return q;
}

std::optional<TimeOfDay> read_time_of_day(std::string_view text) {
  // Exactly HH:MM:SS.CC, two digits each: sscanf alone would also take signs
  // and blanks in place of digits.
  if (text.size() != 11 || text[2] != ':' || text[5] != ':' || text[8] != '.') return std::nullopt;
  // The length check above keeps at + 1 inside the text. The cast is needed because isdigit is
  // undefined for negative char values.
  auto two = [&](size_t at, int& out) {
    if (!std::isdigit(static_cast<unsigned char>(text[at])) || !std::isdigit(static_cast<unsigned char>(text[at + 1])))
      return false;
    out = (text[at] - '0') * 10 + (text[at + 1] - '0');
    return true;
  };
  int h, m, s, c;
  if (!two(0, h) || !two(3, m) || !two(6, s) || !two(9, c)) return std::nullopt;
  // Hundredths need no test, as two digits cannot pass 99. "23:59:59.99" is taken; "24:00:00.00"
  // is not.
  if (h > 23 || m > 59 || s > 59) return std::nullopt;
  return TimeOfDay{h, m, s, c};
}

std::string check_readable_file(std::string_view path) {
  // stat and access need a terminated string, which a string_view does not promise.
  const std::string p(path);
  struct stat st {};
  if (p.empty()) return "needs a file";
  if (stat(p.c_str(), &st) != 0) return quoted(path) + ": " + std::strerror(errno);
  // stat follows symbolic links, so a link to a regular file passes, while a directory or a pipe
  // does not.
  if (!S_ISREG(st.st_mode)) return quoted(path) + " is not a file";
  if (access(p.c_str(), R_OK) != 0) return quoted(path) + ": " + std::strerror(errno);
  return "";
}

// The row keeps a reference, so `time` must outlive every use of the row. A refused value leaves
// it unchanged.
Option time_option(std::optional<TimeOfDay>& time) {
  return {"time", 't', "HH:MM:SS.CC", "the time of day the clock reports (it seeds the\nrandom colours); default: now",
          [&time](std::string_view v) -> std::string {
            const auto t = read_time_of_day(v);
            if (!t) return quoted(v) + " is not a time of day HH:MM:SS.CC";
            time = *t;
            return "";
          }};
}

Option art_option(std::string& art) {
  return {"art", 0, "FILE", "show FILE as the pack's art file", [&art](std::string_view v) -> std::string {
            std::string why = check_readable_file(v);
            // `art` is written only once the check has passed, and like `time` above it must
            // outlive the row.
            if (why.empty()) art = std::string(v);
            return why;
          }};
}

std::optional<int> read_whole_number(std::string_view text, int low, int high) {
  // Nine digits reach 999999999 at most, which fits a 32-bit int, so the sum below cannot
  // overflow. Leading zeros count towards the nine.
  if (text.empty() || text.size() > 9) return std::nullopt;
  int n = 0;
  for (char ch : text) {
    if (!std::isdigit(static_cast<unsigned char>(ch))) return std::nullopt;
    n = n * 10 + (ch - '0');
  }
  if (n < low || n > high) return std::nullopt;
  return n;
}

}  // namespace whisker::cli
