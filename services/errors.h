#pragma once
// Run-time errors as the show knows them, and the two ways the show stops
// early that are not errors (the window closed, the recorder out of keys).
#include <stdexcept>
#include <string>

namespace whisker {

// The statuses the programs end with, named once. The show itself ends with
// ended, also after an error report or when its window is closed.
namespace exit_status {
inline constexpr int ended = 0;
inline constexpr int failed = 1;       // could not run or write (the reason on standard error)
inline constexpr int bad_options = 2;  // the command line was refused
inline constexpr int out_of_keys = 3;  // the recorder's script ran out before the show ended
}  // namespace exit_status

enum ErrorCode : int {
  illegal_function_call = 5,
  overflow = 6,
  out_of_memory = 7,
};

const char* error_message(int code);

class RunTimeError : public std::runtime_error {
 public:
  explicit RunTimeError(int code) : std::runtime_error(error_message(code)), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

// Unwinds the show to the top without a report: the window was closed, or
// the recorder's script ran out. Not derived from std::exception on purpose,
// so no handler meant for errors swallows it.
struct ShowStopped {
  int status = exit_status::ended;
  std::string reason;
};

// end_program has finished: the display is back in the start-up mode.
struct ProgramEnded {
  int status = exit_status::ended;
};

}  // namespace whisker
