#pragma once
// The machine's clocks, for the hosts on a POSIX system: the local time of
// day the show's clock reports, and a monotonic wall clock for pacing and
// for timing a quiet command. The core reads neither; it asks its host.
#include <cstdint>

#include "services/host.h"

namespace whisker {

TimeOfDay local_time_of_day();

// Nanoseconds from an arbitrary start; only differences mean anything.
int64_t wall_ns();

}  // namespace whisker
