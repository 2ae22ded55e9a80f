#pragma once
// The programs' start: standard input, output and error made safe to use,
// and writes that fail made errors to report rather than deaths.

namespace whisker {

// Opens /dev/null on any of descriptors 0, 1 and 2 that is closed, so the
// first file the program opens cannot take one of them (and its messages
// land inside a recording). Ignores SIGPIPE and SIGXFSZ: a message to a
// standard error that is a broken pipe fails, and a file past the size
// limit fails with its reason; neither ends the run. Children get every
// signal at its default again (see run_command).
void guard_standard_streams();

}  // namespace whisker
