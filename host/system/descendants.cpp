#include "host/system/descendants.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/system/child_process.h"
#include "host/system/standard_streams.h"

namespace whisker {

volatile sig_atomic_t running_command_group = 0;

namespace {

// Children we had before the first command started (none of the command's).
constexpr int most_not_ours = 32;
pid_t not_ours[most_not_ours];
volatile sig_atomic_t not_ours_count = -1;  // -1: not looked yet

bool is_not_ours(pid_t pid) {
  for (int i = 0; i < not_ours_count; ++i)
    if (not_ours[i] == pid) return true;
  return false;
}

// The parent of process `pid` from /proc/PID/stat ("pid (name) state ppid
// ..."; the name may hold blanks and brackets), or -1.
pid_t parent_of(const char* pid_text) {
  char path[64] = "/proc/";
  size_t at = 6;
  for (const char* c = pid_text; *c && at < sizeof path - 6; ++c) path[at++] = *c;
  for (const char* c = "/stat"; *c; ++c) path[at++] = *c;
  path[at] = '\0';
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char buf[512];
  const ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return -1;
  ssize_t close_paren = -1;
  for (ssize_t i = 0; i < n; ++i)
    if (buf[i] == ')') close_paren = i;
  // ") S 1234 ..."
  ssize_t i = close_paren + 2;
  if (close_paren < 0 || i + 2 >= n) return -1;
  i += 2;
  pid_t ppid = 0;
  for (; i < n && buf[i] >= '0' && buf[i] <= '9'; ++i) ppid = ppid * 10 + (buf[i] - '0');
  return ppid;
}

// Whether we have a child at all, running or not yet reaped. It spares the
// walk over /proc (hundreds of system calls on a busy machine) in the usual
// case, where the command left nothing behind.
bool have_children() {
  siginfo_t info;
  std::memset(&info, 0, sizeof info);
  return ::waitid(P_ALL, 0, &info, WEXITED | WSTOPPED | WCONTINUED | WNOHANG | WNOWAIT) == 0 || errno != ECHILD;
}

// Our children, from /proc (the per-task children lists need a kernel
// option many kernels lack); at most `most` of them.
int our_children(pid_t* out, int most) {
  if (!have_children()) return 0;
  const int dir = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return 0;
  const pid_t self = getpid();
  int count = 0;
  alignas(8) char buf[8192];
  while (count < most) {
    const long n = syscall(SYS_getdents64, dir, buf, sizeof buf);
    if (n <= 0) break;
    for (long at = 0; at < n && count < most;) {
      // struct linux_dirent64: inode, offset, record length, type, name.
      unsigned short reclen;
      std::memcpy(&reclen, buf + at + 16, sizeof reclen);
      const char* name = buf + at + 19;
      at += reclen;
      if (name[0] < '1' || name[0] > '9') continue;
      if (parent_of(name) != self) continue;
      pid_t pid = 0;
      for (const char* c = name; *c >= '0' && *c <= '9'; ++c) pid = pid * 10 + (*c - '0');
      if (!is_not_ours(pid)) out[count++] = pid;
    }
  }
  ::close(dir);
  return count;
}

}  // namespace

void end_descendants() {
  const pid_t group = running_command_group;
  if (group > 0) ::kill(-group, SIGKILL);
  pid_t children[256];
  for (int round = 0; round < 10000; ++round) {
    const int n = our_children(children, 256);
    if (n == 0) break;
    for (int i = 0; i < n; ++i) ::kill(children[i], SIGKILL);
    for (int i = 0; i < n; ++i)
      while (::waitpid(children[i], nullptr, 0) < 0 && errno == EINTR) {
      }
  }
}

void note_children_not_ours() {
  if (not_ours_count >= 0) return;
  pid_t before[most_not_ours];
  not_ours_count = 0;
  const int n = our_children(before, most_not_ours);
  for (int i = 0; i < n; ++i) not_ours[i] = before[i];
  not_ours_count = n;
}

namespace {

void end_running_command_now() {
  if (not_ours_count >= 0) end_descendants();
}

void end_on_signal(int sig) {
  const int saved = errno;
  end_running_command_now();
  signal(sig, SIG_DFL);
  raise(sig);
  errno = saved;
}

}  // namespace

void end_running_command() { end_running_command_now(); }

void end_commands_on(std::initializer_list<int> signals) {
  struct sigaction sa {};
  sa.sa_handler = end_on_signal;
  // One at a time: a second ending signal waits for the first to finish.
  sigemptyset(&sa.sa_mask);
  for (int sig : terminating_signals) sigaddset(&sa.sa_mask, sig);
  for (int sig : signals) {
    struct sigaction now {};
    if (sigaction(sig, nullptr, &now) != 0 || (!(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_IGN)) continue;
    sigaction(sig, &sa, nullptr);
  }
}

}  // namespace whisker
