#pragma once
// host/system/: the POSIX machine under the window and the recorder (the
// page has none): child processes, where the program's files are, the
// clocks, the standard streams, and NativeHost below, the base of both.
//
// What the window and the recorder share on a POSIX machine: the system's
// time of day, and how a command runs: the bundled interpreter called in
// this process, or a child process (so a COMSPEC of the user's choice works).
#include <string>
#include <string_view>

#include "host/system/child_process.h"
#include "host/common/in_process_runner.h"
#include "services/host.h"

namespace whisker {

// Where the show's commands run. automatic: in this process when COMSPEC
// names no interpreter of its own and the command names no file that could
// keep a reader waiting (a pipe, a device, a socket); as a child otherwise.
// The other two are for tests that hold one way against the other.
enum class CommandPlace { automatic, in_process, child };

class NativeHost : public Host {
 public:
  TimeOfDay time_of_day() override;
  CommandRunner& command_runner() override { return runner_; }
  // Where commands run ("": the current directory).
  virtual void set_command_directory(const std::string& directory);
  void set_command_place(CommandPlace place) { runner_.place = place; }
  // Whether `command` would run as a child process (and so needs the
  // interpreter's program).
  bool runs_as_child(std::string_view command) const { return runner_.as_child(command); }
  // How the command runner's lines on standard error begin.
  void set_program_name(const std::string& name) { runner_.children.set_program_name(name); }

 private:
  class Runner : public CommandRunner {
   public:
    Result run(std::string_view command, CommandConsole& console) override;
    bool as_child(std::string_view command) const;
    CommandPlace place = CommandPlace::automatic;
    std::string directory;
    ChildProcessRunner children;
    InProcessRunner in_process;
  };
  Runner runner_;
};

}  // namespace whisker
