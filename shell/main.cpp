// whisker-cmd: the command interpreter the show starts as "COMSPEC /C line".
// It knows the built-in "type", the "more" filter and "|" between them, and
// nothing else: it runs no other program and opens no file but the one
// "type" names.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "shell/commands.h"
#include "shell/io.h"

namespace {

using whisker::Outcome;

// The stages before the last run in child processes. If the interpreter is
// interrupted it takes them along, so that no stage is left waiting for a
// key or a reader that will never come, and reaps them itself, since
// whoever inherits them is not sure to.
pid_t* running_children = nullptr;
volatile sig_atomic_t running_count = 0;

extern "C" void on_interrupt(int signal_number) {
  // Only positive ids: a reaped child's slot holds 0, and kill(0) or
  // kill(-1) would reach far more than our own stages.
  for (sig_atomic_t i = 0; i < running_count; ++i) {
    if (running_children[i] > 0) ::kill(running_children[i], SIGTERM);
  }
  for (sig_atomic_t i = 0; i < running_count; ++i) {
    if (running_children[i] <= 0) continue;
    while (::waitpid(running_children[i], nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

bool is_slash_c(const char* word) {
  return word[0] == '/' && (word[1] == 'C' || word[1] == 'c') && word[2] == '\0';
}

int exit_status(Outcome outcome) { return static_cast<int>(outcome); }

int run_pipeline(const std::vector<whisker::Words>& stages, const whisker::ScreenSize& screen) {
  const int keys = STDIN_FILENO;
  if (stages.size() == 1) {
    return exit_status(whisker::run_stage(stages[0], {STDIN_FILENO, STDOUT_FILENO, keys}, screen));
  }

  std::vector<pid_t> children(stages.size() - 1, 0);
  running_children = children.data();
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);

  int input = STDIN_FILENO;
  bool started = true;
  for (std::size_t i = 0; i + 1 < stages.size(); ++i) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) {
      started = false;
      break;
    }
    const pid_t child = ::fork();
    if (child == 0) {
      ::signal(SIGINT, SIG_DFL);
      ::close(pipe_ends[0]);
      const Outcome outcome = whisker::run_stage(stages[i], {input, pipe_ends[1], keys}, screen);
      ::_exit(exit_status(outcome));
    }
    ::close(pipe_ends[1]);
    if (input != STDIN_FILENO) ::close(input);
    input = pipe_ends[0];
    if (child < 0) {
      started = false;
      break;
    }
    children[i] = child;
    std::atomic_signal_fence(std::memory_order_release);
    running_count = static_cast<sig_atomic_t>(i + 1);
  }

  Outcome outcome = Outcome::failed;
  if (started) {
    outcome = whisker::run_stage(stages.back(), {input, STDOUT_FILENO, keys}, screen);
  } else {
    whisker::write_all(STDERR_FILENO, "whisker-cmd: cannot start the pipe\r\n");
  }
  if (input != STDIN_FILENO) ::close(input);

  // The last stage has finished, so nothing the others still write can be
  // seen; a stage still running is only waiting (for a key, or on its own
  // input) and is stopped rather than waited for. An interrupt meanwhile
  // waits until every slot is settled, so it never meets a reaped id.
  sigset_t interrupt_only;
  sigemptyset(&interrupt_only);
  sigaddset(&interrupt_only, SIGINT);
  sigset_t before;
  ::sigprocmask(SIG_BLOCK, &interrupt_only, &before);
  for (pid_t& child : children) {
    if (child <= 0) continue;
    if (::waitpid(child, nullptr, WNOHANG) == 0) {
      ::kill(child, SIGTERM);
      while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    child = 0;
  }
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  return exit_status(outcome);
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that goes away early shows up as EPIPE on the next write, and
  // every stage takes that as its cue to stop.
  ::signal(SIGPIPE, SIG_IGN);
  if (argc < 3 || !is_slash_c(argv[1])) return 0;

  std::string command_line = argv[2];
  for (int i = 3; i < argc; ++i) {
    command_line += ' ';
    command_line += argv[i];
  }
  const std::vector<whisker::Words> stages = whisker::split_pipeline(command_line);
  return run_pipeline(stages, whisker::screen_size_from_environment());
}
