// whisker-cmd: the command interpreter the show starts as "COMSPEC /C line".
// It knows the built-in "type", the "more" filter and "|" between them, and
// nothing else: it runs no other program and opens no file but the one
// "type" names. The commands are the shell library's; this binds them to
// the descriptors and the file system.
#include <csignal>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "shell/commands.h"
#include "shell/descriptors.h"

namespace {

bool is_slash_c(const char* word) {
  return word[0] == '/' && (word[1] == 'C' || word[1] == 'c') && word[2] == '\0';
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that goes away early shows up as EPIPE on the next write, and
  // every stage takes that as its cue to stop.
  ::signal(SIGPIPE, SIG_IGN);
  if (argc < 3 || !is_slash_c(argv[1])) return 0;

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
