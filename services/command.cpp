#include "services/command.h"

#include "services/display.h"
#include "services/errors.h"

namespace whisker {

CommandConsole::CommandConsole(Display& display, ShowKeys& keys)
    : display_(display), keys_(keys), console_(display, [&keys] { keys.bell(); }) {}

int CommandConsole::columns() const { return display_.text_columns(); }
int CommandConsole::rows() const { return display_.text_rows(); }

void CommandConsole::print(std::string_view bytes) { console_.write(bytes); }

int CommandConsole::take_keys(std::string& bytes) {
  int interrupts = 0;
  bool taken = false;
  Key k;
  while (keys_.take_key(k)) {
    taken = true;
    if (k.code == key_code::ctrl_c) {
      ++interrupts;
      continue;
    }
    bytes += static_cast<char>(k.code);
    if (k.code == 0) bytes += static_cast<char>(k.scan);
  }
  if (taken) keys_.wait_ends();
  return interrupts;
}

void CommandConsole::idle(int64_t quiet_wall_ns) { keys_.command_idle(quiet_wall_ns); }

void CommandConsole::key_wanted(WaitKind kind, std::string_view prompt, Look look) {
  keys_.key_wanted(kind, prompt, look);
}

void CommandConsole::runs() { keys_.command_runs(); }

void run_command_line(CommandRunner& runner, Display& display, ShowKeys& keys, std::string_view command) {
  if (command.size() > longest_command) throw RunTimeError(illegal_function_call);
  CommandConsole console(display, keys);
  const CommandRunner::Result result = runner.run(command, console);
  // Whatever it waited for last, nothing waits for it any more.
  keys.wait_ends();
  switch (result) {
    case CommandRunner::Result::ran: break;
    case CommandRunner::Result::cannot_start: throw RunTimeError(illegal_function_call);
    case CommandRunner::Result::out_of_memory: throw RunTimeError(out_of_memory);
  }
  // The command may leave the cursor on row R, below the text window.
  if (display.cursor().row >= display.text_rows())
    display.line_end(display.print_flow(), display.foreground(), display.background());
}

}  // namespace whisker
