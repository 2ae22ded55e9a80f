// No process left behind. A command's processes may leave its process
// group (setsid), daemonise, flood its output or never end; whatever they
// do, and however the recorder is ended, none of them outlives the run.
// Each interpreter here writes the ids of the processes it starts into a
// file (and waits until they have), and the test looks for every one of
// them afterwards.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/test_support.h"

extern char** environ;

namespace whisker {
namespace {

namespace fs = std::filesystem;

const std::string recorder = std::string(WHISKER_BINARY_DIR) + "/whisker-record";
constexpr int guard_s = 120;  // a hang guard, nothing is timed

struct TempDir : support::TempDir {
  TempDir() : support::TempDir("whisker-processes") {}
};

// An interpreter script in `dir`. Beside it, the programs it may start,
// each noting its id in dir/pids first: "sleeper" sleeps long, "flooder"
// writes without end, "nest" starts a sleeper in a session of its own and
// sleeps itself. Its own line "note" notes the interpreter's id.
std::string write_comspec(const TempDir& dir, const std::string& body) {
  const std::string note = "echo $$ >> '" + (dir / "pids") + "'\n";
  auto script = [&](const std::string& name, const std::string& text) {
    const std::string path = dir / name;
    std::ofstream(path) << "#!/bin/sh\n" << text;
    fs::permissions(path, fs::perms::owner_all);
    return path;
  };
  script("sleeper", note + "exec sleep 1000\n");
  script("flooder", note + "while :; do echo flood; done\n");
  script("nest", note + "setsid '" + (dir / "sleeper") + "' </dev/null >/dev/null 2>&1 &\nexec sleep 1000\n");
  std::string text = "cd '" + dir.str() + "'\n" + body;
  for (size_t at; (at = text.find("note\n")) != std::string::npos;) text.replace(at, 5, note);
  return script("comspec.sh", text);
}

std::vector<pid_t> noted_pids(const TempDir& dir) {
  std::vector<pid_t> pids;
  std::ifstream in(dir / "pids");
  for (pid_t p; in >> p;) pids.push_back(p);
  return pids;
}

// Whether process `p` is one of the command's: every one of them runs in
// the test's directory (the interpreter's first line goes there, and what
// it starts inherits it). A noted process that has ended leaves its id
// free, and with ids wrapping every few minutes under a full test run that
// id may by now be another test's process: that one is not ours to count,
// nor to end. (A zombie has no directory: it has ended.)
bool is_the_commands(pid_t p, const TempDir& dir) {
  std::error_code e;
  const fs::path cwd = fs::read_symlink("/proc/" + std::to_string(p) + "/cwd", e);
  return !e && cwd == fs::weakly_canonical(dir.path(), e);
}

// A process is left when it is there and not a zombie (a zombie has ended;
// its reaper is whoever adopted it, not us).
std::vector<pid_t> still_running(const TempDir& dir, const std::vector<pid_t>& pids) {
  std::vector<pid_t> left;
  for (pid_t p : pids) {
    std::ifstream stat("/proc/" + std::to_string(p) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const size_t paren = text.rfind(')');
    if (paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] != 'Z' && is_the_commands(p, dir))
      left.push_back(p);
  }
  return left;
}

// Ends process `p` if it is still the command's. Through a descriptor of
// the process, taken before the check: should it end and its id be taken
// by another meanwhile, the signal goes to the one that ended, not to the
// newcomer.
void end_if_the_commands(pid_t p, const TempDir& dir) {
  // (glibc's own wrappers are declared without C linkage in its C++ header)
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, p, 0));
  if (fd < 0) return;
  if (is_the_commands(p, dir)) syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0);
  close(fd);
}

// Gives every noted process a moment to finish leaving, then lists those
// that did not; ends them, so one failure does not leave them for the
// other tests.
std::vector<pid_t> left_behind(const TempDir& dir) {
  std::vector<pid_t> left = still_running(dir, noted_pids(dir));
  for (int i = 0; i < 50 && !left.empty(); ++i) {
    timespec ts{0, 10'000'000};
    nanosleep(&ts, nullptr);
    left = still_running(dir, left);
  }
  for (pid_t p : left) end_if_the_commands(p, dir);
  return left;
}

std::string listed(const std::vector<pid_t>& pids) {
  std::ostringstream s;
  for (pid_t p : pids) s << p << ' ';
  return s.str();
}

// ------------------------------------------------------------ commands that leave their group

struct Escape {
  const char* what;
  const char* body;  // the interpreter's script
};

class ProcessesEscaping : public ::testing::TestWithParam<Escape> {};

TEST_P(ProcessesEscaping, AreEndedAndTheShowGoesOn) {
  const Escape c = GetParam();
  TempDir dir;
  support::copy_art_file(dir.str());
  support::ChildOptions o;
  o.dir = dir.str();
  o.guard_s = guard_s;
  o.set = {"COMSPEC=" + write_comspec(dir, c.body)};
  const support::ChildRun r =
      support::run_child({recorder, "--time", "12:34:56.78", "--keys", " 0\\rn\\r", "--out", "out"}, o);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string trace = support::read_file(dir / "out/trace.tsv");
  EXPECT_NE(trace.find("\tend_program\t"), std::string::npos) << "the show did not reach its end";
  EXPECT_FALSE(noted_pids(dir).empty()) << "the interpreter did not run";
  EXPECT_EQ(listed(left_behind(dir)), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessesEscaping,
    ::testing::Values(
        // A daemon: its own session, its descriptors closed, a long sleep.
        Escape{"daemonised sleeper",
               "note\nsetsid ./sleeper </dev/null >/dev/null 2>&1 &\nuntil [ $(wc -l < pids) -ge 2 ]; do sleep 0.01; done\necho started\n"},
        // Its own session, still holding the output, which it floods.
        Escape{"setsid flood", "note\nsetsid ./flooder &\nuntil [ $(wc -l < pids) -ge 2 ]; do sleep 0.01; done\necho started\n"},
        // Two sessions deep, the middle one waiting on the inner one.
        Escape{"nested sessions", "note\nsetsid ./nest </dev/null >/dev/null 2>&1 &\nuntil [ $(wc -l < pids) -ge 3 ]; do sleep 0.01; done\n"},
        // Many at once, each in a session of its own.
        Escape{"many daemons",
               "note\nfor i in 1 2 3 4 5 6 7 8; do setsid ./sleeper </dev/null >/dev/null 2>&1 & done\nuntil [ $(wc -l < pids) -ge 9 ]; do sleep 0.01; done\n"}));

// ------------------------------------------------------------ the recorder ended by a signal

// Starts the recorder with an interpreter that never ends and has a daemon
// of its own, and waits until both have noted their ids.
// Chatty, it never falls quiet, so the recorder never gives up on it;
// silent, it would not notice its output's reader gone. With `art`, the
// art comes through --art (a private directory under dir/tmp); `ignored`
// are the signals it starts with ignored, as nohup and a shell's
// background jobs start a program.
pid_t start_recorder_with_endless_command(const TempDir& dir, bool chatty, bool art = false,
                                          const std::vector<int>& ignored = {}) {
  support::copy_art_file(dir.str());
  const std::string comspec =
      write_comspec(dir, "note\nsetsid ./sleeper </dev/null >/dev/null 2>&1 &\n" +
                             std::string(chatty ? "while :; do echo busy; sleep 0.05; done\n" : "exec sleep 1000\n"));
  std::vector<std::string> words = {recorder, "--time", "12:34:56.78", "--keys", " 0\\rn\\r", "--out", "out"};
  if (art) {
    fs::create_directory(dir.path() / "tmp");
    fs::copy_file(dir.path() / "ko-whisk.asc", dir.path() / "other.asc");
    words.insert(words.end(), {"--art", "other.asc"});
  }
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = {"COMSPEC=" + comspec, "TMPDIR=" + (dir / "tmp")};
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("COMSPEC=", 0) != 0 && std::string(*e).rfind("TMPDIR=", 0) != 0) env.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addchdir_np(&fa, dir.str().c_str());
  posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // Every signal at its default, whatever this test process does with
  // them, but those to be ignored: ignored here, they stay ignored there.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigfillset(&defaults);
  std::vector<struct sigaction> before(ignored.size());
  for (size_t i = 0; i < ignored.size(); ++i) {
    sigdelset(&defaults, ignored[i]);
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigaction(ignored[i], &ign, &before[i]);
  }
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), envp.data());
  for (size_t i = 0; i < ignored.size(); ++i) sigaction(ignored[i], &before[i], nullptr);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return -1;
  for (int i = 0; i < guard_s * 100 && noted_pids(dir).size() < 2; ++i) {
    timespec ts{0, 10'000'000};
    nanosleep(&ts, nullptr);
  }
  return pid;
}

// What is left in the private directories' place.
std::string left_in(const fs::path& dir) {
  std::string names;
  if (fs::exists(dir))
    for (const auto& e : fs::recursive_directory_iterator(dir)) names += e.path().filename().string() + " ";
  return names;
}

// Every signal that ends a program by default and that a user or the
// system sends (a terminal's Ctrl+C, Ctrl+\\ and hang-up, kill, timers,
// ulimit -t): the command's processes and the --art stand-in go first.
class ProcessesRecorderSignalled : public ::testing::TestWithParam<int> {};

TEST_P(ProcessesRecorderSignalled, EndsTheCommandAndDiesOfTheSignal) {
  const int sig = GetParam();
  TempDir dir;
  const pid_t pid = start_recorder_with_endless_command(dir, true, true);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(noted_pids(dir).size(), 2u) << "the command never started";
  ASSERT_NE(left_in(dir.path() / "tmp"), "") << "no private directory was made";
  kill(pid, sig);
  bool timed_out = false;
  const int status = support::wait_guarded(pid, guard_s, timed_out);
  EXPECT_FALSE(timed_out);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << support::exit_code(status);
  EXPECT_EQ(listed(left_behind(dir)), "");
  EXPECT_EQ(left_in(dir.path() / "tmp"), "") << "the private directory stayed";
  // What was being written was never given its final name.
  EXPECT_FALSE(fs::exists(dir.path() / "out" / "trace.tsv"));
  EXPECT_FALSE(fs::exists(dir.path() / "out" / "show.wav"));
}

INSTANTIATE_TEST_SUITE_P(Cases, ProcessesRecorderSignalled,
                         ::testing::Values(SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU,
                                           SIGVTALRM, SIGPROF));

// Started with signals ignored (nohup; a script's background job), the
// recorder goes on ignoring them: the session's end does not end it. A
// signal it was not told to ignore still ends it the usual way.
TEST(ProcessesRecorderIgnoring, KeepsIgnoringWhatItWasStartedIgnoring) {
  TempDir dir;
  const std::vector<int> ignored = {SIGHUP, SIGINT, SIGQUIT};
  const pid_t pid = start_recorder_with_endless_command(dir, true, true, ignored);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(noted_pids(dir).size(), 2u) << "the command never started";
  for (int sig : ignored) kill(pid, sig);
  timespec ts{0, 300'000'000};
  nanosleep(&ts, nullptr);
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "ended by an ignored signal: " << support::exit_code(status);
  EXPECT_EQ(still_running(dir, noted_pids(dir)).size(), 2u) << "its command was ended";
  kill(pid, SIGTERM);
  bool timed_out = false;
  status = support::wait_guarded(pid, guard_s, timed_out);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << support::exit_code(status);
  EXPECT_EQ(listed(left_behind(dir)), "");
  EXPECT_EQ(left_in(dir.path() / "tmp"), "");
}

// Killed outright it can do nothing, but the command it started ends with
// it (the daemon, out of reach, is ended here).
TEST(ProcessesRecorderKilled, TakesItsCommandWithIt) {
  TempDir dir;
  const pid_t pid = start_recorder_with_endless_command(dir, false);
  ASSERT_GT(pid, 0);
  const std::vector<pid_t> pids = noted_pids(dir);
  ASSERT_EQ(pids.size(), 2u) << "the command never started";
  kill(pid, SIGKILL);
  bool timed_out = false;
  support::wait_guarded(pid, guard_s, timed_out);
  std::vector<pid_t> left = still_running(dir, {pids[0]});
  for (int i = 0; i < 100 && !left.empty(); ++i) {
    timespec ts{0, 10'000'000};
    nanosleep(&ts, nullptr);
    left = still_running(dir, left);
  }
  EXPECT_EQ(listed(left), "") << "the command outlived the recorder";
  left_behind(dir);
}

}  // namespace
}  // namespace whisker
