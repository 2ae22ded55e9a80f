#pragma once
// Running a command line through the command interpreter named by COMSPEC,
// with its output on the display's console and the keys typed going to it.
#include <string>
#include <string_view>
#include <vector>

namespace whisker {

class Services;

inline constexpr size_t longest_command = 124;

// The interpreter to start: COMSPEC from the environment (the name in
// capitals), else the system's own, "\COMMAND.COM", which on this platform
// is the bundled whisker-cmd beside the program. Empty when there is none.
std::string command_interpreter(const char* const* environment);

// The child's environment: ours, with COLUMNS and LINES set to the text grid.
std::vector<std::string> child_environment(const char* const* environment, int columns, int rows);

// Starts the interpreter with "/C" and the command, writes what it prints
// onto the display and waits until it has ended. Error 5 for a command
// longer than 124 characters or an interpreter that cannot be started, 7
// when memory runs out.
void run_child_command(Services& s, std::string_view command);

}  // namespace whisker
