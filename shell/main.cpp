// whisker-cmd: the command interpreter the show starts as "COMSPEC /C line".
// It knows the built-in "type", the "more" filter and "|" between them, and
// nothing else: it runs no other program and opens no file but the one
// "type" names. The commands are the shell library's; this binds them to
// the descriptors and the file system.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "shell/commands.h"
#include "shell/descriptors.h"

namespace {

bool is_slash_c(const char* word) {
  return word[0] == '/' && (word[1] == 'C' || word[1] == 'c') && word[2] == '\0';
}

constexpr const char* usage = "Usage: whisker-cmd /C COMMAND-LINE\n";

#ifndef WHISKER_VERSION
#define WHISKER_VERSION "unknown"
#endif

// --help and --version: their text, or status 1 and why it could not be
// written (a full disk, a closed or broken standard output).
int print(const char* text) {
  errno = 0;
  if (std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  const int why = errno;
  std::fprintf(stderr, "whisker-cmd: cannot write to standard output: %s\n", why ? std::strerror(why) : "write error");
  return 1;
}

// Anything but "/C" and a command line is a mistake of whoever started us,
// not a command to run: said, with the usage, status 2.
int refuse(const char* word) {
  const bool option = word[0] == '-' || word[0] == '/';
  std::fprintf(stderr, "whisker-cmd: %s '%s'\n%s", option ? "unknown option" : "unexpected argument", word, usage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that goes away early shows up as EPIPE on the next write, and
  // every stage takes that as its cue to stop.
  ::signal(SIGPIPE, SIG_IGN);
  // With no arguments at all nobody said what to run: a mistake of whoever
  // started us, like any other word in place of /C (an empty command line
  // after /C is nothing to do, and no mistake).
  if (argc < 2) {
    std::fprintf(stderr, "whisker-cmd: no /C COMMAND-LINE\n%s", usage);
    return 2;
  }
  if (std::strcmp(argv[1], "--help") == 0)
    return print("Usage: whisker-cmd /C COMMAND-LINE\n"
                 "The Whisker #20 intro's command interpreter: runs COMMAND-LINE, made of\n"
                 "'type FILE', 'more' and '|' between them, and ends.\n");
  if (std::strcmp(argv[1], "--version") == 0) return print("whisker-cmd (Whisker #20) " WHISKER_VERSION "\n");
  if (!is_slash_c(argv[1])) return refuse(argv[1]);
  if (argc < 3) return 0;

  std::string command_line = argv[2];
  for (int i = 3; i < argc; ++i) {
    command_line += ' ';
    command_line += argv[i];
  }
  whisker::DescriptorSource input(STDIN_FILENO);
  whisker::DescriptorSink output(STDOUT_FILENO);
  whisker::DescriptorKeys keys(STDIN_FILENO, whisker::key_wait_descriptor(std::getenv(whisker::key_wait_variable)));
  whisker::DescriptorFiles files;
  const whisker::ShellIo io{input, output, keys, files,
                            whisker::screen_size_from(std::getenv("COLUMNS"), std::getenv("LINES"))};
  return static_cast<int>(whisker::interpret(command_line, io));
}
