#include "host/system/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sched.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/system/descendants.h"
#include "host/system/program_files.h"
#include "host/system/standard_streams.h"
#include "shell/commands.h"
#include "shell/descriptors.h"
#include "host/system/system_clock.h"

extern char** environ;

namespace whisker {

namespace {

bool is_system_interpreter(const std::string& name) {
  std::string upper;
  for (char c : name) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return upper == "\\COMMAND.COM" || upper == "COMMAND.COM" || upper == "C:\\COMMAND.COM";
}

void close_from(int low, int high) {
  // close_range where the kernel has it; one by one where not.
#ifdef SYS_close_range
  if (low > high || syscall(SYS_close_range, static_cast<unsigned>(low), static_cast<unsigned>(high), 0u) == 0) return;
#endif
  for (int fd = low; fd <= high; ++fd) ::close(fd);
}

// Everything the child needs, made before it starts: it runs in our memory
// until its exec, so it only reads this and makes system calls.
struct ChildSetup {
  const char* program = nullptr;
  char** argv = nullptr;
  char** envp = nullptr;
  const char* directory = nullptr;  // null: ours
  int to[3] = {-1, -1, -1};         // its descriptors 0 to 2
  int announce = -1;                // its descriptor 3, when it announces
  int last_fd = 0;
  pid_t parent = 0;
  volatile int error = 0;  // why it could not start (0: it did)
};

constexpr int announce_descriptor = 3;

int child_main(void* arg) {
  const ChildSetup& c = *static_cast<const ChildSetup*>(arg);
  setpgid(0, 0);  // its own group, so Ctrl+C reaches a whole pipeline
#ifdef __linux__
  // It ends with us even when we are killed outright.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != c.parent) _exit(127);
#endif
  // Every signal at its default, whatever we ignore or catch; then none
  // blocked (they all were while it started, so no handler of ours could
  // run in it).
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // Descriptors 0 to 2 (and 3 when it announces) and nothing else of ours.
  for (int fd = 0; fd < 3; ++fd) {
    if (c.to[fd] == fd)
      fcntl(fd, F_SETFD, 0);
    else
      dup2(c.to[fd], fd);
  }
  int first_closed = 3;
  if (c.announce >= 0) {
    if (c.announce == announce_descriptor)
      fcntl(announce_descriptor, F_SETFD, 0);
    else
      dup2(c.announce, announce_descriptor);
    first_closed = announce_descriptor + 1;
  }
  close_from(first_closed, c.last_fd);
  if (!c.directory || chdir(c.directory) == 0) execve(c.program, c.argv, c.envp);
  const_cast<ChildSetup&>(c).error = errno ? errno : ENOEXEC;
  _exit(127);
}

// Starts the child as vfork does: in our memory, on a stack of its own,
// with us held until it has called exec (or failed to), so no page of ours
// is copied or marked copy-on-write (fork's page faults were most of what
// starting a child cost). Every signal is blocked meanwhile. Its pid, or
// -1 with errno.
pid_t start_child(ChildSetup& setup) {
  constexpr size_t stack_size = 256 * 1024;
  void* stack = mmap(nullptr, stack_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) return -1;
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t pid = clone(child_main, static_cast<char*>(stack) + stack_size, CLONE_VM | CLONE_VFORK | SIGCHLD, &setup);
  const int e = errno;
  // Set before any signal can come: a signal that ends us ends it too.
  if (pid > 0) running_command_group = pid;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  munmap(stack, stack_size);
  errno = e;
  return pid;
}

// A started child: its process group, its pipes, and the promise that it is
// ended and reaped whatever way we leave (an error, the window closed).
class Child {
 public:
  ~Child() {
    if (waits_ >= 0) close(waits_);
    if (keys_ >= 0) close(keys_);
    if (output_ >= 0) close(output_);
    if (pid_ > 0) {
      if (!reaped_) {
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        int status;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        // Reaped: its group had its SIGKILL above, and its id is free now
        // (see reap()); what is left is found as our children.
        running_command_group = 0;
      }
      end_descendants();
      running_command_group = 0;
    }
  }

  // errno-style result: 0 when started. announce: the child also gets a
  // pipe as descriptor 3 on which it says when it waits for a key.
  int start(const std::string& program, std::string_view command, const std::vector<std::string>& env,
            const std::string& directory, bool announce) {
    std::string slash_c = "/C", cmd(command);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    if (!command.empty()) {
      argv.push_back(slash_c.data());
      argv.push_back(cmd.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return errno;
    if (pipe2(out, O_CLOEXEC) != 0) {
      const int e = errno;
      close(in[0]);
      close(in[1]);
      return e;
    }
    int wait[2] = {-1, -1};
    if (announce && pipe2(wait, O_CLOEXEC) != 0) {
      const int e = errno;
      for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
      return e;
    }
    rlimit files{};
    ChildSetup setup;
    setup.program = program.c_str();
    setup.argv = argv.data();
    setup.envp = envp.data();
    setup.directory = directory.empty() ? nullptr : directory.c_str();
    setup.to[0] = in[0];
    setup.to[1] = setup.to[2] = out[1];
    setup.announce = wait[1];
    setup.last_fd =
        getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 65536 ? static_cast<int>(files.rlim_cur) - 1 : 65535;
#ifdef __linux__
    // Descendants that leave their parent come back to us.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
#endif
    note_children_not_ours();
    setup.parent = getpid();
    const pid_t pid = start_child(setup);
    const int start_error = pid < 0 ? errno : 0;
    close(in[0]);
    close(out[1]);
    if (wait[1] >= 0) close(wait[1]);
    const int why = pid < 0 ? start_error : setup.error;
    if (why != 0) {
      if (pid > 0) {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        running_command_group = 0;
      }
      pid_ = 0;
      close(in[1]);
      close(out[0]);
      if (wait[0] >= 0) close(wait[0]);
      return why;
    }
    pid_ = pid;
    keys_ = in[1];
    output_ = out[0];
    waits_ = wait[0];
    fcntl(keys_, F_SETFL, O_NONBLOCK);
    fcntl(output_, F_SETFL, O_NONBLOCK);
    if (waits_ >= 0) fcntl(waits_, F_SETFL, O_NONBLOCK);
    return 0;
  }

  int output() const { return output_; }
  // The pipe on which it says it waits for a key; -1: it does not.
  int waits() const { return waits_; }
  // The waits it has announced since the last call (0: none, or it closed
  // the pipe, after which it announces nothing).
  int take_waits() {
    char buf[64];
    const ssize_t n = read(waits_, buf, sizeof buf);
    if (n > 0) return static_cast<int>(n);
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      close(waits_);
      waits_ = -1;
    }
    return 0;
  }
  void close_output() {
    close(output_);
    output_ = -1;
  }

  // Sends what it can of `pending` to the child's standard input.
  void send_keys(std::string& pending) {
    if (keys_ < 0 || pending.empty()) return;
    const ssize_t n = write(keys_, pending.data(), pending.size());
    if (n > 0) pending.erase(0, static_cast<size_t>(n));
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      // It closed its input: keys have nowhere to go.
      close(keys_);
      keys_ = -1;
      pending.clear();
    }
  }

  bool reap() {
    if (reaped_) return true;
    int status;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_ && WIFSIGNALED(status) && !interrupted_) signal_ = WTERMSIG(status);
    if (r == pid_ || (r < 0 && errno == ECHILD)) {
      reaped_ = true;
      // Its id is free once it and its group are gone, and may soon be
      // another program's group: what it left is found as our children
      // from now on, never by that id.
      running_command_group = 0;
    }
    return reaped_;
  }
  // The signal it died of by itself (not by our Ctrl+C or our ending it); 0: none.
  int ended_by_signal() const { return signal_; }

  void interrupt() {
    if (!reaped_) kill(-pid_, SIGINT);
    interrupted_at_ = wall_ns();
    interrupted_ = true;
  }
  // Since Ctrl+C: what it still prints is dropped, as a terminal drops its
  // output on an interrupt, and it gets no more keys. So the interrupted
  // command shows exactly what it had shown when the key came, however
  // long it takes to end.
  bool interrupted() const { return interrupted_; }
  // Not gone a second after Ctrl+C: it goes now, with whatever it started,
  // in its group or out of it.
  void enforce_interrupt() {
    if (interrupted_at_ && wall_ns() - interrupted_at_ > 1'000'000'000) {
      end_all();
      interrupted_at_ = 0;
    }
  }
  void end_all() {
    if (pid_ <= 0) return;
    end_descendants();  // the child among them
    reaped_ = true;
    running_command_group = 0;
  }

 private:
  pid_t pid_ = 0;
  int keys_ = -1, output_ = -1, waits_ = -1;
  bool reaped_ = false;
  int64_t interrupted_at_ = 0;
  bool interrupted_ = false;
  int signal_ = 0;
};

}  // namespace

namespace {

// The directory the program started in, as it was the first time anyone
// asked: a relative COMSPEC names a file there, wherever the command runs.
const std::string& start_directory() {
  static const std::string dir = [] {
    char buf[4096];
    return getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
  }();
  return dir;
}

std::string comspec(const char* const* environment) {
  for (const char* const* e = environment; e && *e; ++e) {
    if (std::strncmp(*e, "COMSPEC=", 8) != 0) continue;
    const std::string name = *e + 8;
    // Set but empty names no program: the system's own, as when unset.
    if (name.empty()) break;
    return name;
  }
  return "\\COMMAND.COM";
}

// Our own interpreter says when it waits for a key (see
// shell/descriptors.h), so it gets its keys exactly then; any other gets
// them once its output has been quiet a while. A silence this long from
// ours means it is stuck, and the quiet rule takes over.
constexpr int64_t announced_silence_ns = 2'000'000'000;

// Reads what the child printed, once, onto the console; false when there
// was nothing (or it closed its output).
bool print_output(Child& child, CommandConsole& console) {
  char buf[4096];
  const ssize_t n = read(child.output(), buf, sizeof buf);
  if (n > 0) {
    if (!child.interrupted()) console.print(std::string_view(buf, static_cast<size_t>(n)));
    return true;
  }
  if (n == 0 || (errno != EAGAIN && errno != EINTR)) child.close_output();
  return false;
}

}  // namespace

bool names_bundled_interpreter(const char* const* environment) { return is_system_interpreter(comspec(environment)); }

std::string command_interpreter(const char* const* environment) {
  const std::string name = comspec(environment);
  if (is_system_interpreter(name)) return find_bundled_interpreter(program_file_places(program_directory()));
  // Checked and run as the same file: the command runs in the art's
  // directory, where a relative name would name another (or nothing).
  if (name[0] != '/' && !start_directory().empty()) return start_directory() + "/" + name;
  return name;
}

std::string command_interpreter_problem(const char* const* environment) {
  const std::string program = command_interpreter(environment);
  if (program.empty()) return missing_interpreter_problem(program_file_places(program_directory()));
  struct stat st {};
  if (stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(program.c_str(), X_OK) != 0)
    return "COMSPEC names " + program + ", which is not a program that can be run";
  return "";
}

std::vector<std::string> child_environment(const char* const* environment, int columns, int rows) {
  std::vector<std::string> env;
  for (const char* const* e = environment; e && *e; ++e)
    if (std::strncmp(*e, "COLUMNS=", 8) != 0 && std::strncmp(*e, "LINES=", 6) != 0) env.emplace_back(*e);
  env.push_back("COLUMNS=" + std::to_string(columns));
  env.push_back("LINES=" + std::to_string(rows));
  return env;
}

CommandRunner::Result ChildProcessRunner::run(std::string_view command, CommandConsole& console) {
  const std::string program = command_interpreter(environ);
  if (program.empty()) return Result::cannot_start;
  struct stat st {};
  if (stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Result::cannot_start;

  // A child that stops reading its input must not take us down with it.
  signal(SIGPIPE, SIG_IGN);
  Child child;
  const bool announces = is_system_interpreter(comspec(environ));
  std::vector<std::string> env = child_environment(environ, console.columns(), console.rows());
  const std::string wait_variable = std::string(key_wait_variable) + "=";
  std::erase_if(env, [&](const std::string& e) { return e.compare(0, wait_variable.size(), wait_variable) == 0; });
  if (announces) env.push_back(wait_variable + std::to_string(announce_descriptor));
  const int rc = child.start(program, command, env, directory_, announces);
  if (rc != 0) {
    // The screen says what the show says (error 7 or 5); this says why.
    // A COMSPEC that names nothing to run was told at the start already.
    if (command_interpreter_problem(environ).empty())
      std::fprintf(stderr, "%s: cannot start the art's command: %s\n", program_name_.c_str(), std::strerror(rc));
    return rc == ENOMEM || rc == EAGAIN ? Result::out_of_memory : Result::cannot_start;
  }

  std::string pending_keys;
  int64_t quiet_since = wall_ns();
  int64_t reaped_at = 0;
  bool printed = false;
  while (true) {
    // Keys typed while it runs are its input; Ctrl+C ends it. A key that
    // does not wait for quiet goes to ours from the start and to another
    // once it has shown it runs (printed something): before that it may not
    // even have set up how it takes an interrupt.
    if (announces || printed) console.runs();
    for (int n = console.take_keys(pending_keys); n > 0; --n) child.interrupt();
    if (child.interrupted()) pending_keys.clear();
    child.send_keys(pending_keys);
    child.enforce_interrupt();

    bool got = false;
    // poll passes over a closed (-1) entry.
    pollfd p[2] = {{child.output(), POLLIN, 0}, {child.waits(), POLLIN, 0}};
    if ((child.output() >= 0 || child.waits() >= 0) && poll(p, 2, 5) > 0) {
      if (p[0].revents) got = print_output(child, console);
      if (p[1].revents) {
        // It waits for a key. All it printed before it said so is in the
        // pipe by now, and goes on the screen first.
        while (child.output() >= 0 && print_output(child, console)) got = true;
        // Only the bundled interpreter announces, and only its "more" waits.
        if (child.take_waits() > 0 && pending_keys.empty() && !child.interrupted())
          console.key_wanted(WaitKind::pager, more_prompt, Look::said);
        got = true;  // a child waiting for its key is not quiet
      }
    }
    if (got) quiet_since = wall_ns();
    printed = printed || got;
    if (child.reap()) {
      if (child.output() < 0) break;
      // Gone, but something it started still holds the output: give it a
      // moment, then end the lot, in its group or out of it.
      if (!reaped_at) reaped_at = wall_ns();
      if (wall_ns() - reaped_at > 200'000'000) {
        child.end_all();
        if (!got) break;
      }
    } else if (child.output() < 0 && child.waits() < 0) {
      // It closed its output but runs on: wait without spinning.
      timespec ts{0, 5'000'000};
      nanosleep(&ts, nullptr);
    }
    if (!got && !child.interrupted()) {
      const int64_t quiet = wall_ns() - quiet_since;
      // Ours says when it waits, also once its announcing pipe has closed
      // (it is ending then): only a long silence brings the quiet rule.
      console.idle(announces && quiet < announced_silence_ns ? 0 : quiet);
    }
  }
  // Ended by a limit of the system's (ulimit -t, -f) the command shows
  // what it had shown, with nothing on the screen to say why.
  const int sig = child.ended_by_signal();
  if (sig == SIGXCPU || sig == SIGXFSZ)
    std::fprintf(stderr, "%s: the art's command ended: %s\n", program_name_.c_str(), strsignal(sig));
  return Result::ran;
}

}  // namespace whisker
