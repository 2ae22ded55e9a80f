#include "host/system/native_host.h"

#include <sys/stat.h>

#include "host/system/system_clock.h"
#include "shell/commands.h"

extern char** environ;

namespace whisker {

TimeOfDay NativeHost::time_of_day() { return local_time_of_day(); }

void NativeHost::set_command_directory(const std::string& directory) {
  runner_.directory = directory;
  runner_.children.set_directory(directory);
  runner_.in_process.set_directory(directory);
}

namespace {

// Whether one of the command's words (past each stage's command name) names
// something that is neither a plain file nor a directory: reading a pipe or
// a terminal can wait for ever, and only a child can be left waiting while
// the show goes on, its keys and Ctrl+C under the child's rules. Anything
// missing is the interpreter's to report, in process as in a child.
bool names_a_special_file(std::string_view command, const std::string& directory) {
  for (const Words& stage : split_pipeline(command)) {
    for (size_t i = 1; i < stage.size(); ++i) {
      const std::string& word = stage[i];
      const std::string path = directory.empty() || word[0] == '/' ? word : directory + "/" + word;
      struct stat st {};
      if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return true;
    }
  }
  return false;
}

}  // namespace

bool NativeHost::Runner::as_child(std::string_view command) const {
  switch (place) {
    case CommandPlace::in_process: return false;
    case CommandPlace::child: return true;
    case CommandPlace::automatic: break;
  }
  return !names_bundled_interpreter(environ) || names_a_special_file(command, directory);
}

CommandRunner::Result NativeHost::Runner::run(std::string_view command, CommandConsole& console) {
  // The same program either way: the child only adds the cost of starting
  // it (most of the time the whole show takes to record).
  return as_child(command) ? children.run(command, console) : in_process.run(command, console);
}

}  // namespace whisker
