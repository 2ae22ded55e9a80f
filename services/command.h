#pragma once
// run_command: a command line run through the command interpreter, with
// what it prints on the display and the keys typed going to it. How the
// interpreter runs is the host's business, behind CommandRunner: a child
// process (host/system/child_process.h) or the bundled interpreter called
// in process (host/common/in_process_runner.h). What a running command is connected
// to, CommandConsole, is written once, here, for both.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "services/console.h"
#include "services/show_keys.h"

namespace whisker {

class Display;

inline constexpr size_t longest_command = 124;

// The show's end of a running command. A runner calls it from its own loop
// until the command has ended.
class CommandConsole {
 public:
  CommandConsole(Display& display, ShowKeys& keys);

  // The text grid the command writes on (a child gets it as COLUMNS, LINES).
  int columns() const;
  int rows() const;

  // What the command printed: onto the screen at the cursor, through the
  // console's teletype and escape-sequence rules. Costs the characters' time.
  void print(std::string_view bytes);

  // Appends the keys typed since the last call to `bytes`, as a command
  // reads them on its input: a key without a character code as 0 and its
  // scan code. Ctrl+C is not among them; the number of times it was typed
  // is returned instead, for the runner to stop the command. A key taken
  // (Ctrl+C too) ends the wait told last, if any.
  int take_keys(std::string& bytes);

  // The command has printed nothing for quiet_wall_ns of wall time and the
  // runner cannot tell whether it waits for a key (Host::command_idle).
  void idle(int64_t quiet_wall_ns);

  // The command is known to wait for a key and take_keys brought none
  // (ShowKeys::key_wanted, then Host::key_wanted, where the recorder types
  // its next key): `kind` and `prompt` say what for, as far as the runner
  // knows. Look::poll when the runner looks as the show's own waits do (a
  // poll's time; the in-process runner whenever "more" waits), Look::said
  // when the command said so itself (a child that announces its waits).
  void key_wanted(WaitKind kind, std::string_view prompt, Look look);
  // Once round the runner's loop, before take_keys: the host may type a
  // key that does not wait for quiet (ShowKeys::command_runs).
  void runs();

 private:
  Display& display_;
  ShowKeys& keys_;
  Console console_;
};

// The port: how this machine runs the command interpreter.
class CommandRunner {
 public:
  enum class Result { ran, cannot_start, out_of_memory };
  virtual ~CommandRunner() = default;

  // Runs the interpreter with "/C" and `command` (an empty command: with no
  // arguments) and returns once it has ended and left nothing running. Its
  // exit status is not looked at.
  virtual Result run(std::string_view command, CommandConsole& console) = 0;
};

// The whole of run_command: error 5 for a command longer than 124
// characters or an interpreter that cannot be started, 7 when memory runs
// out; afterwards a cursor left below the text window gets a line end.
void run_command_line(CommandRunner& runner, Display& display, ShowKeys& keys, std::string_view command);

}  // namespace whisker
