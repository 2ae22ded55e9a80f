#pragma once
// The programs' start: standard input, output and error made safe to use,
// and writes that fail made errors to report rather than deaths.

#include <signal.h>

namespace whisker {

// The signals that end a program by default and that a user or the system
// sends it (kill, a terminal's keys or its closing, ulimit, timers). Each
// program ends its command and removes what it made before it dies of one;
// those it ignores (SIGPIPE and SIGXFSZ, see below, and any ignored when it
// was started, as nohup and a shell's background jobs leave them) it goes on
// ignoring.
inline constexpr int terminating_signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,   SIGUSR1, SIGUSR2,
                                              SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGPIPE};

// Opens /dev/null on any of descriptors 0, 1 and 2 that is closed, so the
// first file the program opens cannot take one of them (and its messages
// land inside a recording). Ignores SIGPIPE and SIGXFSZ: a message to a
// standard error that is a broken pipe fails, and a file past the size
// limit fails with its reason; neither ends the run. Children get every
// signal at its default again (see run_command).
void guard_standard_streams();

}  // namespace whisker
