#pragma once
// Run-time errors as the show knows them, and the two ways the show stops
// early that are not errors (the window closed, the recorder out of keys).
#include <stdexcept>
#include <string>

namespace whisker {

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
  int status = 0;
  std::string reason;
};

// end_program has finished: the display is back in the start-up mode.
struct ProgramEnded {
  int status = 0;
};

}  // namespace whisker
