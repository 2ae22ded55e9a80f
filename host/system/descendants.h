#pragma once
// Every process a command started, wherever it went: a command's processes
// can leave its process group (setsid) and outlive their parent. We are
// their subreaper, so each comes back to us as our own child when its
// parent dies, and we end them all: when the command is over, when we
// leave early, and from a signal that ends us (end_running_command and
// end_commands_on in child_process.h). Everything here that a signal
// handler reaches makes system calls only. For child_process.cpp.
#include <signal.h>

namespace whisker {

// The running command's process group; 0 when none runs.
extern volatile sig_atomic_t running_command_group;

// Notes the children we have before the first command starts (none of the
// command's), once: they are never ended here.
void note_children_not_ours();

// Kills and reaps every child of ours that the command left, round after
// round: each one reaped hands us its own children.
void end_descendants();

}  // namespace whisker
