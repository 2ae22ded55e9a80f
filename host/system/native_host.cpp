#include "host/system/native_host.h"

#include "host/system/system_clock.h"

namespace whisker {

TimeOfDay NativeHost::time_of_day() { return local_time_of_day(); }

}  // namespace whisker
