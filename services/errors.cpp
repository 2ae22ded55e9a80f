/*
 * Maps an error code to fixed text, which RunTimeError passes to its base for what().
 */
#include "services/errors.h"

namespace whisker {

const char* error_message(int code) {
  switch (code) {
    case illegal_function_call: return "Illegal function call";
    case overflow: return "Overflow";
    case out_of_memory: return "Out of memory";
    default: return "Unprintable error";
  }
}

}  // namespace whisker
