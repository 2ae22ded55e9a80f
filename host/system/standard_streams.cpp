/*
 * Fills gaps among the standard descriptors in ascending order, then changes two signal
 * dispositions for the whole process.
 */
#include "host/system/standard_streams.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace whisker {

void guard_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open gives the lowest free descriptor: this one.
    const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    // When open returned fd itself, it has to stay open.
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      ::close(null);
    }
  }
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

}  // namespace whisker
