#pragma once
// Running a command as a child process on a POSIX system: the interpreter
// named by COMSPEC (the bundled whisker-cmd beside the program for the
// system's own name), started with "/C" and the command in its own process
// group, one pipe for its output, the keys typed to its standard input,
// COLUMNS and LINES set to the text grid; Ctrl+C sends SIGINT to the group
// and a second later SIGKILL; nothing it started is left behind.
#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

#include "services/command.h"

namespace whisker {

// The interpreter to start: COMSPEC from the environment (the name in
// capitals; a relative one made absolute from the directory the program
// started in; an empty one is none), else the system's own, "\COMMAND.COM", which on this platform
// is the bundled whisker-cmd (beside the program, else in the installed
// lib/whisker20). Empty when there is none.
std::string command_interpreter(const char* const* environment);

// Whether COMSPEC leaves the choice to us (unset, or the system's own
// name): the bundled interpreter is the one that runs.
bool names_bundled_interpreter(const char* const* environment);

// One line for standard error when the interpreter cannot be started (no
// bundled one, or COMSPEC names nothing there); "" when it can.
std::string command_interpreter_problem(const char* const* environment);

// The child's environment: ours, with COLUMNS and LINES set to the text grid.
std::vector<std::string> child_environment(const char* const* environment, int columns, int rows);

// Ends every process of the running command, in its group or escaped from
// it, and reaps them: for a way out that skips destructors (a signal, a
// lost display). Makes system calls only, so a signal handler may call it.
void end_running_command();

// Each of `signals` ends the running command's processes and then the
// program, by that same signal (so its status is the signal's). A signal
// ignored now (nohup, a background job, or by ourselves) stays ignored.
void end_commands_on(std::initializer_list<int> signals);
template <size_t n>
void end_commands_on(const int (&signals)[n]) {
  for (int sig : signals) end_commands_on({sig});
}

class ChildProcessRunner : public CommandRunner {
 public:
  Result run(std::string_view command, CommandConsole& console) override;
  // The child's working directory; "" (the default): ours.
  void set_directory(std::string directory) { directory_ = std::move(directory); }
  // How lines on standard error begin ("whisker-record").
  void set_program_name(std::string name) { program_name_ = std::move(name); }

 private:
  std::string directory_;
  std::string program_name_ = "whisker";
};

}  // namespace whisker
