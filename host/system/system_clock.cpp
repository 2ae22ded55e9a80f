/*
 * Reads the system's clocks afresh on each call and keeps no state between calls.
 */
#include "host/system/system_clock.h"

#include <sys/time.h>
#include <time.h>

#include <ctime>

namespace whisker {

TimeOfDay local_time_of_day() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  std::tm local{};
  time_t secs = tv.tv_sec;
  localtime_r(&secs, &local);
  // tv_usec stays below 1,000,000, so the last field is hundredths: 987,654 gives 98.
  return {local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(tv.tv_usec / 10000)};
}

int64_t wall_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace whisker
