#include "services/command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "services/console.h"
#include "services/errors.h"
#include "services/services.h"

extern char** environ;

namespace whisker {

namespace {

int64_t wall_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::string program_directory() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string path(buf, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool is_system_interpreter(const std::string& name) {
  std::string upper;
  for (char c : name) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return upper == "\\COMMAND.COM" || upper == "COMMAND.COM" || upper == "C:\\COMMAND.COM";
}

// A started child: its process group, its pipes, and the promise that it is
// ended and reaped whatever way we leave (an error, the window closed).
class Child {
 public:
  ~Child() {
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

  // errno-style result: 0 when started.
  int start(const std::string& program, std::string_view command, const std::vector<std::string>& env) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return errno;
    if (pipe2(out, O_CLOEXEC) != 0) {
      const int e = errno;
      close(in[0]);
      close(in[1]);
      return e;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, out[1], 2);
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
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
    if (rc != 0) {
      pid_ = 0;
      close(in[1]);
      close(out[0]);
      return rc;
    }
    keys_ = in[1];
    output_ = out[0];
    fcntl(keys_, F_SETFL, O_NONBLOCK);
    fcntl(output_, F_SETFL, O_NONBLOCK);
    return 0;
  }

  int output() const { return output_; }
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
  int keys_ = -1, output_ = -1;
  bool reaped_ = false;
  int64_t interrupted_at_ = 0;
};

}  // namespace

std::string command_interpreter(const char* const* environment) {
  std::string name = "\\COMMAND.COM";
  for (const char* const* e = environment; e && *e; ++e)
    if (std::strncmp(*e, "COMSPEC=", 8) == 0) {
      name = *e + 8;
      break;
    }
  if (is_system_interpreter(name)) {
    const std::string bundled = program_directory() + "/whisker-cmd";
    return access(bundled.c_str(), X_OK) == 0 ? bundled : std::string();
  }
  return name;
}

std::vector<std::string> child_environment(const char* const* environment, int columns, int rows) {
  std::vector<std::string> env;
  for (const char* const* e = environment; e && *e; ++e)
    if (std::strncmp(*e, "COLUMNS=", 8) != 0 && std::strncmp(*e, "LINES=", 6) != 0) env.emplace_back(*e);
  env.push_back("COLUMNS=" + std::to_string(columns));
  env.push_back("LINES=" + std::to_string(rows));
  return env;
}

void run_child_command(Services& s, std::string_view command) {
  if (command.size() > longest_command) throw RunTimeError(illegal_function_call);
  const std::string program = command_interpreter(environ);
  if (program.empty()) throw RunTimeError(illegal_function_call);
  struct stat st {};
  if (stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) throw RunTimeError(illegal_function_call);

  Display& d = s.display();
  // A child that stops reading its input must not take us down with it.
  signal(SIGPIPE, SIG_IGN);
  Child child;
  const int rc = child.start(program, command, child_environment(environ, d.text_columns(), d.text_rows()));
  if (rc == ENOMEM || rc == EAGAIN) throw RunTimeError(out_of_memory);
  if (rc != 0) throw RunTimeError(illegal_function_call);

  Console console(d, [&s] { s.beep(); });
  std::string pending_keys;
  char buf[4096];
  int64_t quiet_since = wall_ns();
  int64_t reaped_at = 0;
  while (true) {
    // Keys typed while it runs are its input; Ctrl+C ends it.
    Key k;
    while (s.keyboard().pop(k)) {
      if (k.code == 3) {
        child.interrupt();
        continue;
      }
      pending_keys += static_cast<char>(k.code);
      if (k.code == 0) pending_keys += static_cast<char>(k.scan);
    }
    child.send_keys(pending_keys);
    child.enforce_interrupt();

    bool got = false;
    if (child.output() >= 0) {
      pollfd p{child.output(), POLLIN, 0};
      if (poll(&p, 1, 5) > 0) {
        const ssize_t n = read(child.output(), buf, sizeof buf);
        if (n > 0) {
          got = true;
          quiet_since = wall_ns();
          console.write(std::string_view(buf, static_cast<size_t>(n)));
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
          child.close_output();
        }
      }
    }
    if (child.reap()) {
      if (child.output() < 0) break;
      // Gone, but something it started still holds the output: give it a
      // moment, then end the lot.
      if (!reaped_at) reaped_at = wall_ns();
      if (wall_ns() - reaped_at > 200'000'000) {
        child.kill_group();
        if (!got) break;
      }
    } else if (child.output() < 0) {
      // It closed its output but runs on: wait without spinning.
      timespec ts{0, 5'000'000};
      nanosleep(&ts, nullptr);
    }
    if (!got) s.command_idle(wall_ns() - quiet_since);
  }
  // The child may leave the cursor on row R, below the text window.
  if (d.cursor().row >= d.text_rows()) d.line_end(d.print_flow(), d.foreground(), d.background());
}

}  // namespace whisker
