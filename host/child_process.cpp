#include "host/child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/program_files.h"
#include "shell/descriptors.h"
#include "host/system_clock.h"

extern char** environ;

namespace whisker {

namespace {

bool is_system_interpreter(const std::string& name) {
  std::string upper;
  for (char c : name) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return upper == "\\COMMAND.COM" || upper == "COMMAND.COM" || upper == "C:\\COMMAND.COM";
}

// The child gets descriptors 0 to first - 1 and nothing else of ours. glibc
// closes the rest in one action; elsewhere each descriptor open now gets its
// own.
void close_the_rest(posix_spawn_file_actions_t& fa, int first) {
#if WHISKER_HAVE_ADDCLOSEFROM
  posix_spawn_file_actions_addclosefrom_np(&fa, first);
#else
  // Only descriptors that are open: a close action for one that is not
  // makes the spawn fail.
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) dir = opendir("/dev/fd");
  if (!dir) return;
  const int own = dirfd(dir);
  while (const dirent* entry = readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (*end != '\0' || end == entry->d_name || fd < first || fd == own) continue;
    posix_spawn_file_actions_addclose(&fa, static_cast<int>(fd));
  }
  closedir(dir);
#endif
}

// A started child: its process group, its pipes, and the promise that it is
// ended and reaped whatever way we leave (an error, the window closed).
class Child {
 public:
  ~Child() {
    if (waits_ >= 0) close(waits_);
    if (keys_ >= 0) close(keys_);
    if (output_ >= 0) close(output_);
    if (pid_ > 0 && !reaped_) {
      kill(-pid_, SIGKILL);
      kill(pid_, SIGKILL);
      int status;
      while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }

  // errno-style result: 0 when started. announce: the child also gets a
  // pipe as descriptor 3 on which it says when it waits for a key.
  int start(const std::string& program, std::string_view command, const std::vector<std::string>& env,
            const std::string& directory, bool announce) {
    int in[2], out[2], wait[2] = {-1, -1};
    if (pipe2(in, O_CLOEXEC) != 0) return errno;
    if (pipe2(out, O_CLOEXEC) != 0 || (announce && pipe2(wait, O_CLOEXEC) != 0)) {
      const int e = errno;
      for (int fd : {in[0], in[1], out[0], out[1]})
        if (fd >= 0) close(fd);
      return e;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, out[1], 2);
    if (announce) posix_spawn_file_actions_adddup2(&fa, wait[1], announce_descriptor);
    close_the_rest(fa, announce ? announce_descriptor + 1 : 3);
#if WHISKER_HAVE_ADDCHDIR
    if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&fa, directory.c_str());
#else
    (void)directory;
#endif
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own process group, so Ctrl+C reaches a whole pipeline; default
    // signal handling, whatever we ignore.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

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

    const int rc = posix_spawn(&pid_, program.c_str(), &fa, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    close(in[0]);
    close(out[1]);
    if (wait[1] >= 0) close(wait[1]);
    if (rc != 0) {
      pid_ = 0;
      close(in[1]);
      close(out[0]);
      if (wait[0] >= 0) close(wait[0]);
      return rc;
    }
    keys_ = in[1];
    output_ = out[0];
    waits_ = wait[0];
    fcntl(keys_, F_SETFL, O_NONBLOCK);
    fcntl(output_, F_SETFL, O_NONBLOCK);
    if (waits_ >= 0) fcntl(waits_, F_SETFL, O_NONBLOCK);
    return 0;
  }

  static constexpr int announce_descriptor = 3;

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
    if (r == pid_) reaped_ = true;
    return reaped_;
  }

  void interrupt() {
    kill(-pid_, SIGINT);
    interrupted_at_ = wall_ns();
  }
  // Not gone a second after Ctrl+C: it goes now.
  void enforce_interrupt() {
    if (interrupted_at_ && !reaped_ && wall_ns() - interrupted_at_ > 1'000'000'000) {
      kill(-pid_, SIGKILL);
      interrupted_at_ = 0;
    }
  }
  void kill_group() {
    if (pid_ > 0) kill(-pid_, SIGKILL);
  }

 private:
  pid_t pid_ = 0;
  int keys_ = -1, output_ = -1, waits_ = -1;
  bool reaped_ = false;
  int64_t interrupted_at_ = 0;
};

}  // namespace

namespace {

std::string comspec(const char* const* environment) {
  for (const char* const* e = environment; e && *e; ++e)
    if (std::strncmp(*e, "COMSPEC=", 8) == 0) return *e + 8;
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
    console.print(std::string_view(buf, static_cast<size_t>(n)));
    return true;
  }
  if (n == 0 || (errno != EAGAIN && errno != EINTR)) child.close_output();
  return false;
}

}  // namespace

std::string command_interpreter(const char* const* environment) {
  const std::string name = comspec(environment);
  if (is_system_interpreter(name)) return find_bundled_interpreter(program_file_places(program_directory()));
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
  if (announces) env.push_back(wait_variable + std::to_string(Child::announce_descriptor));
  const int rc = child.start(program, command, env, directory_, announces);
  if (rc == ENOMEM || rc == EAGAIN) return Result::out_of_memory;
  if (rc != 0) return Result::cannot_start;

  std::string pending_keys;
  int64_t quiet_since = wall_ns();
  int64_t reaped_at = 0;
  while (true) {
    // Keys typed while it runs are its input; Ctrl+C ends it.
    for (int n = console.take_keys(pending_keys); n > 0; --n) child.interrupt();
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
        if (child.take_waits() > 0 && pending_keys.empty()) console.key_wanted();
        got = true;  // a child waiting for its key is not quiet
      }
    }
    if (got) quiet_since = wall_ns();
    if (child.reap()) {
      if (child.output() < 0) break;
      // Gone, but something it started still holds the output: give it a
      // moment, then end the lot.
      if (!reaped_at) reaped_at = wall_ns();
      if (wall_ns() - reaped_at > 200'000'000) {
        child.kill_group();
        if (!got) break;
      }
    } else if (child.output() < 0 && child.waits() < 0) {
      // It closed its output but runs on: wait without spinning.
      timespec ts{0, 5'000'000};
      nanosleep(&ts, nullptr);
    }
    if (!got) {
      const int64_t quiet = wall_ns() - quiet_since;
      console.idle(announces && child.waits() >= 0 && quiet < announced_silence_ns ? 0 : quiet);
    }
  }
  return Result::ran;
}

}  // namespace whisker
