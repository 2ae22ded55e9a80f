// Until the in-process interpreter is in: a command cannot be started.
#include "services/command.h"
#include "services/errors.h"

namespace whisker {
void run_child_command(Services&, std::string_view) { throw RunTimeError(illegal_function_call); }
}  // namespace whisker
