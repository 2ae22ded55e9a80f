// run_command with real child programs: the bundled interpreter found beside
// the program, COMSPEC, the refusals, the child's environment, its keys,
// Ctrl+C, and the untrapped-error report when no interpreter starts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "host/recorder/recorder.h"
#include "host/recorder/key_script.h"
#include "host/system/child_process.h"
#include "host/system/native_host.h"
#include "services/services.h"
#include "tests/screen_reader.h"
#include "tests/test_support.h"

namespace whisker {
namespace {

using testing::read_row;
using testing::trim_right;

using support::ScopedEnv;

// A fresh directory that is the current one for the length of a test.
class RunCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_.emplace("whisker_run_command");
    dir_ = temp_->str();
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(old_cwd_);
    temp_.reset();
  }
  std::string write_file(const std::string& name, const std::string& content, bool executable = false) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    chmod(path.c_str(), executable ? 0755 : 0644);
    return path;
  }
  std::optional<support::TempDir> temp_;
  std::string dir_;
  std::filesystem::path old_cwd_;
};

// Never types on its own; types `idle_keys` into a running command, one
// each time it has been quiet a moment, and gives up on a hang. Its
// commands always run as children, the bundled interpreter too.
class CommandHost : public NativeHost {
 public:
  explicit CommandHost(std::string idle_keys = {}) : idle_keys_(std::move(idle_keys)) {
    set_command_place(CommandPlace::child);
  }
  void refresh(int64_t, const Display&) override {}
  void speaker(int64_t, int frequency) override {
    if (frequency) ++beeps;
  }
  int64_t command_idle(Keyboard& keyboard, const SceneInfo&, int64_t quiet_wall_ns) override {
    if (quiet_wall_ns > 20'000'000'000) throw ShowStopped{9, "hang guard: the command never ended"};
    if (ready && !ready()) return 1'000'000;
    // One key each 50 ms of quiet, counted afresh after any output.
    const bool spaced = quiet_wall_ns < pushed_at_ || quiet_wall_ns - pushed_at_ >= 50'000'000;
    if (quiet_wall_ns >= 50'000'000 && spaced && next_ < idle_keys_.size() && keyboard.empty()) {
      const auto code = static_cast<uint8_t>(idle_keys_[next_]);
      keyboard.push(code ? Key{code, 0} : Key{0, static_cast<uint8_t>(idle_keys_[next_ + 1])});
      next_ += code ? 1 : 2;
      pushed_at_ = quiet_wall_ns;
    }
    return 1'000'000;
  }
  size_t keys_left() const { return idle_keys_.size() - next_; }
  int beeps = 0;
  // When set, nothing is typed until it holds (the child is where a test
  // wants it), however long that takes.
  std::function<bool()> ready;

 private:
  std::string idle_keys_;
  size_t next_ = 0;
  int64_t pushed_at_ = 0;
};

// Processes of a process group that have not ended (zombies do not count).
int running_in_group(int pgid) {
  int running = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    int ppid = 0, pgrp = 0;
    rest >> state >> ppid >> pgrp;
    if (pgrp == pgid && state != 'Z' && state != 'X') ++running;
  }
  return running;
}

int error_code_of(Services& s, const std::string& command) {
  try {
    s.run_command(command);
  } catch (const RunTimeError& e) {
    return e.code();
  }
  return 0;
}

TEST_F(RunCommand, WithoutComspecTheBundledInterpreterTypesAFile) {
  ScopedEnv comspec("COMSPEC", std::nullopt);
  write_file("small.txt", "hello\r\nworld\r\n\x1A" "after the end mark");
  CommandHost host;
  Services s(host);
  s.move_cursor(3, 5);
  s.run_command("type small.txt");
  EXPECT_EQ(trim_right(read_row(s.display(), 3)), "    hello");
  EXPECT_EQ(trim_right(read_row(s.display(), 4)), "world");
  EXPECT_EQ(trim_right(read_row(s.display(), 5)), "");
  EXPECT_EQ(s.display().cursor(), (Cursor{5, 1}));
  // The default name and its spellings mean the interpreter beside us.
  const char* env[] = {"COMSPEC=c:\\command.com", nullptr};
  EXPECT_EQ(command_interpreter(env), std::string(WHISKER_BINARY_DIR) + "/whisker-cmd");
  const char* none[] = {"comspec=/bin/false", nullptr};  // the name is matched in capitals
  EXPECT_EQ(command_interpreter(none), std::string(WHISKER_BINARY_DIR) + "/whisker-cmd");
}

TEST_F(RunCommand, WithoutComspecAMissingFileIsReportedOnScreen) {
  ScopedEnv comspec("COMSPEC", std::nullopt);
  CommandHost host;
  Services s(host);
  s.set_mode(9);
  s.run_command("type ko-whisk.asc");
  EXPECT_EQ(trim_right(read_row(s.display(), 1)), "File not found - ko-whisk.asc");
}

TEST_F(RunCommand, RefusedCommandsAndInterpreters) {
  const std::string plain = write_file("plain", "#!/bin/sh\necho hi\n", false);
  std::filesystem::create_directory(dir_ + "/folder");
  struct Case {
    std::optional<std::string> comspec;
    std::string command;
    int code;
  };
  const Case cases[] = {
      {dir_ + "/missing", "type x", 5},
      {dir_ + "/folder", "type x", 5},
      {plain, "type x", 5},
      {std::nullopt, std::string(125, 'x'), 5},
      {"/bin/true", std::string(125, 'x'), 5},
      {"/bin/true", std::string(124, 'x'), 0},
      {"/bin/true", "", 0},
  };
  for (const Case& c : cases) {
    ScopedEnv comspec("COMSPEC", c.comspec);
    CommandHost host;
    Services s(host);
    s.move_cursor(4, 7);
    EXPECT_EQ(error_code_of(s, c.command), c.code) << c.comspec.value_or("(unset)") << " " << c.command.size();
    // Refused or run, nothing was written and the cursor stayed.
    EXPECT_EQ(s.display().cursor(), (Cursor{4, 7}));
    EXPECT_EQ(trim_right(read_row(s.display(), 4)), "");
  }
}

TEST_F(RunCommand, TheLongestCommandReachesTheInterpreter) {
  ScopedEnv comspec("COMSPEC", std::nullopt);
  const std::string name(119, 'f');
  write_file(name, "ok");
  CommandHost host;
  Services s(host);
  const std::string command = "type " + name;
  ASSERT_EQ(command.size(), 124u);
  s.run_command(command);
  EXPECT_EQ(trim_right(read_row(s.display(), 1)), "ok");
}

TEST_F(RunCommand, TheChildSeesSlashCItsCommandAndTheTextGrid) {
  const std::string script =
      write_file("show-args", "#!/bin/sh\nprintf '%s|%s|%s|%s x %s' \"$#\" \"$1\" \"$2\" \"$COLUMNS\" \"$LINES\"\n", true);
  ScopedEnv comspec("COMSPEC", script);
  ScopedEnv columns("COLUMNS", "132");
  struct Case {
    int mode;
    std::string want;
  };
  for (const Case& c : {Case{0, "2|/C|type  a b|80 x 25"}, Case{7, "2|/C|type  a b|40 x 25"},
                        Case{12, "2|/C|type  a b|80 x 30"}}) {
    CommandHost host;
    Services s(host);
    if (c.mode) s.set_mode(c.mode);
    s.run_command("type  a b");
    EXPECT_EQ(trim_right(read_row(s.display(), 1)), c.want) << c.mode;
  }
}

// The user's own COLUMNS and LINES (a terminal's) never reach the child,
// not even beside the grid's: a program may read either of two. Read from
// what the child was started with, as a shell would take only one of each.
TEST_F(RunCommand, TheChildsEnvironmentHoldsOnlyTheGridsSize) {
  const std::string script = write_file(
      "show-size",
      "#!/bin/sh\ntr '\\000' '\\n' < /proc/$$/environ | grep -E '^(COLUMNS|LINES)=' | sort | tr '\\n' ' '\n", true);
  ScopedEnv comspec("COMSPEC", script);
  ScopedEnv columns("COLUMNS", "132");
  ScopedEnv lines("LINES", "50");
  CommandHost host;
  Services s(host);
  s.run_command("x");
  EXPECT_EQ(trim_right(read_row(s.display(), 1)), "COLUMNS=80 LINES=25");
}

TEST_F(RunCommand, TheChildGetsOnlyItsThreeDescriptors) {
  // A descriptor of ours without close-on-exec, as a library might leave one.
  const int leaked = open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);
  ASSERT_EQ(dup2(leaked, 57), 57);
  close(leaked);
  const std::string script = write_file("fds", "#!/bin/sh\nexec ls -m /proc/self/fd\n", true);
  ScopedEnv comspec("COMSPEC", script);
  CommandHost host;
  Services s(host);
  s.run_command("x");
  close(57);
  const std::string listed = trim_right(read_row(s.display(), 1));
  // ls lists what it has: its input, output, error and the directory it reads.
  EXPECT_EQ(listed.rfind("0, 1, 2", 0), 0u) << listed;
  EXPECT_EQ(listed.find("57"), std::string::npos) << listed;
}

TEST_F(RunCommand, AChildThatEndsAtOnceLeavesTheScreenAlone) {
  ScopedEnv comspec("COMSPEC", "/bin/true");
  CommandHost host;
  Services s(host);
  s.set_mode(12);
  s.print_text("kept", false);
  s.run_command("anything");
  EXPECT_EQ(trim_right(read_row(s.display(), 1)), "kept");
  EXPECT_EQ(s.display().cursor(), (Cursor{1, 5}));
}

TEST_F(RunCommand, ACursorLeftOnTheLastRowGetsALineEnd) {
  const std::string script = write_file("bottom", "#!/bin/sh\nprintf 'top\\033[30;1Hlast'\n", true);
  ScopedEnv comspec("COMSPEC", script);
  CommandHost host;
  Services s(host);
  s.set_mode(12);
  s.run_command("x");
  // The line end scrolls rows 1 to 29; row 30 stays.
  EXPECT_EQ(trim_right(read_row(s.display(), 1)), "");
  EXPECT_EQ(trim_right(read_row(s.display(), 28)), "");
  EXPECT_EQ(trim_right(read_row(s.display(), 30)), "last");
  EXPECT_EQ(s.display().cursor(), (Cursor{29, 1}));
}

TEST_F(RunCommand, BellBeeps) {
  const std::string script = write_file("bell", "#!/bin/sh\nprintf 'a\\007b'\n", true);
  ScopedEnv comspec("COMSPEC", script);
  CommandHost host;
  Services s(host);
  s.run_command("x");
  EXPECT_EQ(trim_right(read_row(s.display(), 1)), "ab");
  EXPECT_EQ(host.beeps, 1);
}

TEST_F(RunCommand, KeysGoToTheChildAKeyWithoutCodeAsZeroAndScan) {
  const std::string script =
      write_file("keys", "#!/bin/sh\nprintf 'ready'\ndd bs=1 count=3 2>/dev/null | od -An -tx1\n", true);
  ScopedEnv comspec("COMSPEC", script);
  CommandHost host(std::string("\0\x48z", 3));
  Services s(host);
  s.run_command("x");
  EXPECT_EQ(trim_right(read_row(s.display(), 1)), "ready 00 48 7a");
  EXPECT_EQ(host.keys_left(), 0u);
}

TEST_F(RunCommand, MorePagesThroughKeys) {
  ScopedEnv comspec("COMSPEC", std::nullopt);
  std::string text;
  for (int i = 1; i <= 60; ++i) text += "line " + std::to_string(i) + "\r\n";
  write_file("long.txt", text);
  CommandHost host("  ");
  Services s(host);
  s.set_mode(12);
  s.run_command("type long.txt | more");
  EXPECT_EQ(host.keys_left(), 0u);
  // 29 rows a screenful, then each key shows the next 29: 58 lines, then the last two.
  const Display& d = s.display();
  EXPECT_EQ(trim_right(read_row(d, d.cursor().row - 1)), "line 60");
  EXPECT_EQ(d.cursor().column, 1);
  int prompts = 0;
  for (int r = 1; r <= 30; ++r) prompts += trim_right(read_row(d, r)).find("-- More --") != std::string::npos;
  EXPECT_LE(prompts, 2);
}

TEST_F(RunCommand, CtrlCEndsAChildThatNeverEnds) {
  ASSERT_GE(running_in_group(getpgrp()), 1);  // the reading of /proc sees us
  // One child stops at SIGINT; the other ignores it (and so does the sleep
  // it starts) and is killed a second later. Its sleeps are long, so a
  // process that escaped the kill would still be there to be counted.
  for (const char* trap : {"", "trap '' INT\n"}) {
    const std::string script = write_file(
        "forever", std::string("#!/bin/sh\n") + trap + "echo $$\nwhile :; do sleep 30; done\n", true);
    ScopedEnv comspec("COMSPEC", script);
    CommandHost host("\x03");
    Services s(host);
    // Ctrl+C only once the child has shown its id, and so has set its trap:
    // a slow start under load must not meet the key before the trap is set.
    std::optional<std::chrono::steady_clock::time_point> ready_at;
    host.ready = [&s, &ready_at] {
      if (trim_right(read_row(s.display(), 1)).empty()) return false;
      if (!ready_at) ready_at = std::chrono::steady_clock::now();
      return true;
    };
    s.run_command("x");
    const double after_key_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - ready_at.value_or(std::chrono::steady_clock::now()))
            .count();
    EXPECT_EQ(host.keys_left(), 0u);
    // The one that ignores it gets its second, and not much more: the key
    // follows the ready moment by 50 ms, its second by that, and a loaded
    // machine is given a few more.
    if (*trap) {
      EXPECT_GE(after_key_s, 1.0) << "ended before its second was up";
      EXPECT_LT(after_key_s, 5.0) << "not ended a second after Ctrl+C";
    }
    const int pid = std::atoi(trim_right(read_row(s.display(), 1)).c_str());
    ASSERT_GT(pid, 1) << trap;
    // Neither it nor anything it started still runs (a grandchild may linger
    // as a zombie until whoever adopted it reaps it). A killed process may
    // still be on its way out when its output closes: it gets a moment.
    int running = running_in_group(pid);
    for (int i = 0; i < 500 && running > 0; ++i) {
      usleep(10'000);
      running = running_in_group(pid);
    }
    EXPECT_EQ(running, 0) << trap;
  }
}

// A command that says it waits for a key while keys typed ahead are still
// on their way to it gets those: the host is asked for another (the
// recorder types its next) only once none is pending.
TEST(RunCommandKeyWait, NoKeyIsAskedForWhileTypedKeysArePending) {
  struct AnnouncingRunner : CommandRunner {
    std::vector<int> asked;  // the host's key_wanted count at each announced wait
    const int* wanted = nullptr;
    Result run(std::string_view, CommandConsole& console) override {
      console.key_wanted(WaitKind::pager, "-- More --", Look::said);  // the typed-ahead key is still in the buffer
      asked.push_back(*wanted);
      std::string keys;
      console.take_keys(keys);  // now it is the command's
      console.key_wanted(WaitKind::pager, "-- More --", Look::said);
      asked.push_back(*wanted);
      return Result::ran;
    }
  };
  struct Host : CommandHost {
    AnnouncingRunner runner;
    int wanted = 0;
    CommandRunner& command_runner() override { return runner; }
    void key_wanted(Keyboard&, const Wait&) override { ++wanted; }
  } host;
  host.runner.wanted = &host.wanted;
  Services s(host);
  ASSERT_TRUE(s.keyboard().push({'a', 0}));
  s.run_command("x");
  EXPECT_EQ(host.runner.asked, (std::vector<int>{0, 1}));
}

// The same for keys typed faster than the command reads them, beyond what
// its input pipe holds: the rest wait with us, and while they do, the
// command's wait is not the host's to fill. Our bundled interpreter as a
// child pages a pipe whose writer keeps it printing a row over and over
// (so it never stops, nor reads a key) until the keys typed ahead reach
// the row's count, then gives it a screenful and more: one prompt.
struct TypedAhead {
  const char* name;
  size_t keys;          // typed ahead before the prompt
  bool asked_at_prompt;  // whether the host is asked for a key there
};

void PrintTo(const TypedAhead& c, std::ostream* os) { *os << c.name; }

class RunCommandTypedAhead : public RunCommand, public ::testing::WithParamInterface<TypedAhead> {};

TEST_P(RunCommandTypedAhead, AKeyIsAskedForOnlyOnceNoneWaitsToBeSent) {
  const TypedAhead c = GetParam();
  ScopedEnv comspec("COMSPEC", std::nullopt);
  ASSERT_EQ(mkfifo((dir_ + "/slow.txt").c_str(), 0600), 0) << std::strerror(errno);
  struct Host : CommandHost {
    size_t to_type = 0;
    std::atomic<size_t> typed{0};
    int asked = 0;
    void command_runs(Keyboard& keyboard) override {
      while (typed < to_type && keyboard.push({' ', 0})) ++typed;
    }
    void key_wanted(Keyboard&, const Wait& wait) override {
      ++asked;
      // Our interpreter as a child says when its pager waits.
      if (wait.kind != WaitKind::pager || wait.prompt != "-- More --") ++other_waits;
    }
    int other_waits = 0;
  } host;
  host.to_type = c.keys;
  std::thread writer([&] {
    const int fd = ::open((dir_ + "/slow.txt").c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    const auto write_all = [fd](const std::string& s) { return ::write(fd, s.data(), s.size()) == ssize_t(s.size()); };
    // One row written over and over: output that never fills the page, so
    // that the keys pile up (bounded, should typing stall).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (host.typed < c.keys && std::chrono::steady_clock::now() < until && write_all("x\r"))
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    for (int i = 1; i <= 30; ++i) write_all("line " + std::to_string(i) + "\r\n");
    ::close(fd);
  });
  Services s(host);
  s.run_command("type slow.txt | more");
  writer.join();
  EXPECT_EQ(host.typed, c.keys);
  EXPECT_EQ(host.asked > 0, c.asked_at_prompt) << host.asked << " keys asked for";
  EXPECT_EQ(host.other_waits, 0);
  // The screenful and the rest after the one key the prompt took.
  EXPECT_EQ(trim_right(read_row(s.display(), s.display().cursor().row - 1)), "line 30");
}

// A pipe holds 64 KB; three times that many keys cannot all be in it.
INSTANTIATE_TEST_SUITE_P(Keys, RunCommandTypedAhead,
                         ::testing::Values(TypedAhead{"a_few", 10, true},
                                           TypedAhead{"more_than_its_input_holds", 3 * 65536, false}),
                         [](const ::testing::TestParamInfo<TypedAhead>& info) { return std::string(info.param.name); });

TEST_F(RunCommand, ALotOfOutputCompletes) {
  ScopedEnv comspec("COMSPEC", std::nullopt);
  std::string text;
  for (int i = 0; i < 26'000; ++i) text += std::string(76, 'a' + i % 26) + "\r\n";
  text += "the end";
  ASSERT_GT(text.size(), 2'000'000u);
  write_file("big.txt", text);
  CommandHost host;
  Services s(host);
  s.run_command("type big.txt");
  // The text ends on row 25, below the text window: the line end after the
  // command scrolls rows 1 to 24 and leaves row 25 as it is.
  EXPECT_EQ(trim_right(read_row(s.display(), 25)), "the end");
  EXPECT_EQ(trim_right(read_row(s.display(), 24)), "");
  EXPECT_EQ(trim_right(read_row(s.display(), 23)), std::string(76, 'a' + 25999 % 26));
  EXPECT_EQ(s.display().cursor(), (Cursor{24, 1}));
}

// No interpreter: the untrapped report on the screen, one key, the end.
TEST_F(RunCommand, AMissingInterpreterEndsInTheReport) {
  ScopedEnv comspec("COMSPEC", dir_ + "/no-such-interpreter");
  Recorder::Options o;
  o.keys = *parse_key_script("k");
  Recorder host(o);
  Services s(host);
  s.print_text("before", false);
  s.keyboard().push({'a', 0});  // typed ahead: discarded by the report
  s.keyboard().push({'b', 0});
  try {
    s.run_command("type ko-whisk.asc");
    FAIL() << "the command ran";
  } catch (const RunTimeError& e) {
    EXPECT_EQ(e.code(), 5);
    try {
      s.report_error(e);
    } catch (const ProgramEnded& end) {
      EXPECT_EQ(end.status, 0);
    }
  }
  // The report's key came from the script, not from the keys typed ahead.
  EXPECT_EQ(host.keys_left(), 0u);
  EXPECT_TRUE(s.keyboard().empty());
  const Display& d = s.display();
  EXPECT_EQ(d.mode().mode, 0);
  EXPECT_EQ(trim_right(read_row(d, 1)), "before");
  const std::string report = trim_right(read_row(d, 2));
  EXPECT_EQ(report.rfind("Illegal function call in module WHISKER at address ", 0), 0u) << report;
  EXPECT_GT(report.size(), std::string("Illegal function call in module WHISKER at address ").size());
  EXPECT_EQ(trim_right(read_row(d, 3)), "Hit any key to return to system");
  EXPECT_EQ(d.cursor(), (Cursor{4, 1}));
}

// Standard error, caught into a file for one scope.
class CaughtStderr {
 public:
  explicit CaughtStderr(const std::string& path) : saved_(dup(STDERR_FILENO)) {
    std::fflush(stderr);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~CaughtStderr() {
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

// Out of descriptors, the command cannot start: the screen shows what the
// show shows (error 5, the report), and standard error says why.
TEST_F(RunCommand, ACommandThatCannotStartSaysWhyOnStandardError) {
  ScopedEnv comspec("COMSPEC", std::nullopt);
  write_file("ko-whisk.asc", "art\r\n");
  CommandHost host;
  host.set_command_place(CommandPlace::child);  // in process it needs no descriptors to start
  Services s(host);
  // Once with descriptors to spare: the sanitizer's first check of each
  // type on the way needs a pipe of its own.
  ASSERT_EQ(error_code_of(s, "type ko-whisk.asc"), 0);
  {
    ScopedEnv missing("COMSPEC", dir_ + "/missing");
    ASSERT_EQ(error_code_of(s, "type ko-whisk.asc"), 5);
  }
  const std::string caught = dir_ + "/stderr";
  int code = 0;
  {
    CaughtStderr catching(caught);
    // One descriptor free below the limit: its pipes cannot be made.
    const int lowest_free = dup(0);
    ::close(lowest_free);
    rlimit before{};
    getrlimit(RLIMIT_NOFILE, &before);
    rlimit low = before;
    low.rlim_cur = static_cast<rlim_t>(lowest_free + 1);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    code = error_code_of(s, "type ko-whisk.asc");
    setrlimit(RLIMIT_NOFILE, &before);
  }
  EXPECT_EQ(code, 5);
  EXPECT_EQ(support::read_file(caught), "whisker: cannot start the art's command: Too many open files\n");
}

// Ended by a limit of the system's, the command shows what it had shown,
// and standard error says what ended it.
TEST_F(RunCommand, ACommandEndedByAResourceLimitSaysSo) {
  const struct {
    const char* signal;
    const char* says;
  } cases[] = {{"XCPU", "CPU time limit exceeded"}, {"XFSZ", "File size limit exceeded"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal);
    ScopedEnv comspec("COMSPEC", write_file("limited", std::string("#!/bin/sh\necho partial\nkill -") + c.signal +
                                                           " $$\necho never\n", true));
    CommandHost host;
    Services s(host);
    const std::string caught = dir_ + "/stderr";
    int code = 0;
    {
      CaughtStderr catching(caught);
      code = error_code_of(s, "type ko-whisk.asc");
    }
    EXPECT_EQ(code, 0);
    EXPECT_EQ(trim_right(read_row(s.display(), 1)), "partial");
    EXPECT_EQ(trim_right(read_row(s.display(), 2)), "");
    EXPECT_EQ(support::read_file(caught), std::string("whisker: the art's command ended: ") + c.says + "\n");
  }
}

}  // namespace
}  // namespace whisker
