/*
 * Connects a running command to the screen and keyboard. Its output goes through a Console to the
 * display, its keys come from the terminal, and the runner's result becomes either a normal return
 * or a RunTimeError.
 */
#include "services/command.h"

#include "services/display.h"
#include "services/errors.h"
#include "services/terminal.h"

namespace whisker {

// The bell callback holds a reference to the terminal, so the terminal must outlive this object.
CommandConsole::CommandConsole(Display& display, Terminal& terminal)
    : display_(display), terminal_(terminal), console_(display, [&terminal] { terminal.bell(); }) {}

int CommandConsole::columns() const { return display_.text_columns(); }
int CommandConsole::rows() const { return display_.text_rows(); }

void CommandConsole::print(std::string_view bytes) { console_.write(bytes); }

// Drains the terminal until take_key returns false. A key with code 0 and scan code 72 appends the
// two bytes 0 and 72.
int CommandConsole::take_keys(std::string& bytes) {
  int interrupts = 0;
  Key k;
  while (terminal_.take_key(k)) {
    if (k.code == key_code::ctrl_c) {
      ++interrupts;
      continue;
    }
    bytes += static_cast<char>(k.code);
    if (k.code == 0) bytes += static_cast<char>(k.scan);
  }
  return interrupts;
}

void CommandConsole::idle(int64_t quiet_wall_ns) { terminal_.command_idle(quiet_wall_ns); }

void CommandConsole::wait_for_key() { terminal_.look_for_key(); }

void CommandConsole::key_wanted() { terminal_.command_wants_key(); }

void run_command_line(CommandRunner& runner, Display& display, Terminal& terminal, std::string_view command) {
  if (command.size() > longest_command) throw RunTimeError(illegal_function_call);
  // Built anew for each command, so colours, wrap setting or a half-read escape sequence cannot
  // carry over to the next one.
  CommandConsole console(display, terminal);
  switch (runner.run(command, console)) {
    case CommandRunner::Result::ran: break;
    case CommandRunner::Result::cannot_start: throw RunTimeError(illegal_function_call);
    case CommandRunner::Result::out_of_memory: throw RunTimeError(out_of_memory);
  }
  // The command may leave the cursor on row R, below the text window.
  if (display.cursor().row >= display.text_rows())
    display.line_end(display.print_flow(), display.foreground(), display.background());
}

}  // namespace whisker
