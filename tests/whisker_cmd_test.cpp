// whisker-cmd, run as the show runs it: a child with its keys coming in
// through one pipe and its screen output going out through another.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

const std::string more_prompt = "-- More --";

// Only guards against a hang turning into a stuck test run; nothing here
// measures how long anything takes.
constexpr int hang_guard_ms = 20000;

std::string interpreter_path() { return std::string(WHISKER_BINARY_DIR) + "/whisker-cmd"; }

class Interpreter {
 public:
  // `environment` replaces COLUMNS and LINES; everything else is inherited.
  // announce: descriptor 3 is a pipe, named in WHISKER_KEY_WAIT_FD, on which
  // it says when it waits for a key.
  Interpreter(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
              bool announce = false) {
    int keys[2];
    int screen[2];
    int waits[2] = {-1, -1};
    if (::pipe2(keys, O_CLOEXEC) != 0 || ::pipe2(screen, O_CLOEXEC) != 0 ||
        (announce && ::pipe2(waits, O_CLOEXEC) != 0)) {
      ADD_FAILURE() << "pipe: " << std::strerror(errno);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, keys[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, screen[1], STDOUT_FILENO);
    if (announce) posix_spawn_file_actions_adddup2(&actions, waits[1], 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> words{interpreter_path()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string variable = *entry;
      if (variable.starts_with("COLUMNS=") || variable.starts_with("LINES=")) continue;
      variables.push_back(variable);
    }
    variables.insert(variables.end(), environment.begin(), environment.end());
    if (announce) variables.push_back("WHISKER_KEY_WAIT_FD=3");
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    const int failed = ::posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(keys[0]);
    ::close(screen[1]);
    if (announce) ::close(waits[1]);
    keys_ = keys[1];
    screen_ = screen[0];
    waits_ = waits[0];
    if (failed != 0) {
      pid_ = -1;
      ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(failed);
    }
  }

  ~Interpreter() {
    if (waits_ >= 0) ::close(waits_);
    close_keys();
    close_screen();
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  void press(const std::string& keys) {
    ASSERT_EQ(::write(keys_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Everything up to and including the first `marker`, or to the end of the
  // output if it never comes. What arrived beyond it is kept for the next read.
  std::string read_until(const std::string& marker) {
    std::size_t found;
    while (marker.empty() || (found = pending_.find(marker)) == std::string::npos) {
      if (!read_some()) return std::exchange(pending_, std::string());
    }
    return take(found + marker.size());
  }

  std::string read_to_end() { return read_until(""); }

  // The next `count` bytes (fewer only if the output ends first).
  std::string read_exactly(std::size_t count) {
    while (pending_.size() < count && read_some()) {
    }
    return take(std::min(count, pending_.size()));
  }

  void close_keys() {
    if (keys_ >= 0) ::close(keys_);
    keys_ = -1;
  }

  void close_screen() {
    if (screen_ >= 0) ::close(screen_);
    screen_ = -1;
  }

  void interrupt() { ::kill(pid_, SIGINT); }

  // Waits for it to say it waits for a key: the byte read, false when it
  // ends (or the guard runs out) first.
  bool announced() {
    pollfd ready{waits_, POLLIN, 0};
    if (::poll(&ready, 1, hang_guard_ms) != 1) return false;
    char byte = 0;
    return ::read(waits_, &byte, 1) == 1;
  }
  // Something said and not yet read, looking without waiting.
  bool announcement_waiting() {
    pollfd ready{waits_, POLLIN, 0};
    if (::poll(&ready, 1, 0) != 1) return false;
    char byte = 0;
    return ::read(waits_, &byte, 1) == 1;
  }
  // What its output holds right now, without waiting for more.
  std::string read_available() {
    for (;;) {
      pollfd ready{screen_, POLLIN, 0};
      if (::poll(&ready, 1, 0) != 1) break;
      char buffer[4096];
      const ssize_t got = ::read(screen_, buffer, sizeof buffer);
      if (got <= 0) break;
      pending_.append(buffer, static_cast<std::size_t>(got));
    }
    return std::exchange(pending_, std::string());
  }

  // The raw wait status, or nothing if it never ended.
  std::optional<int> wait_for_exit() {
    const timespec step{0, 1'000'000};
    for (int waited_ms = 0; waited_ms < hang_guard_ms; ++waited_ms) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return status;
      }
      ::nanosleep(&step, nullptr);
    }
    ADD_FAILURE() << "whisker-cmd did not end";
    return std::nullopt;
  }

 private:
  bool read_some() {
    if (screen_ < 0) return false;
    pollfd ready{screen_, POLLIN, 0};
    if (::poll(&ready, 1, hang_guard_ms) != 1) {
      ADD_FAILURE() << "no output and no end; so far: " << pending_;
      return false;
    }
    char buffer[4096];
    const ssize_t got = ::read(screen_, buffer, sizeof buffer);
    if (got <= 0) return false;
    pending_.append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  std::string take(std::size_t count) {
    std::string taken = pending_.substr(0, count);
    pending_.erase(0, count);
    return taken;
  }

  pid_t pid_ = -1;
  int keys_ = -1;
  int screen_ = -1;
  int waits_ = -1;
  std::string pending_;
};

// Runs a command line with no keys at all and returns all it wrote.
std::string run_quietly(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {}) {
  Interpreter shell(arguments, environment);
  shell.close_keys();
  std::string output = shell.read_to_end();
  shell.wait_for_exit();
  return output;
}

class WhiskerCmd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A test that writes keys to an interpreter that has already ended must
    // see EPIPE, not be killed by it.
    ::signal(SIGPIPE, SIG_IGN);
    char name[] = "/tmp/whisker_cmd_test.XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    directory_ = name;
  }

  static void TearDownTestSuite() { std::filesystem::remove_all(directory_); }

  static std::string write_file(const std::string& name, const std::string& content) {
    const std::string path = directory_ + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  static std::string directory_;
};

std::string WhiskerCmd::directory_;

std::string numbered_line(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "L%02d\r\n", n);
  return text;
}

std::string numbered_lines(int first, int last) {
  std::string text;
  for (int n = first; n <= last; ++n) text += numbered_line(n);
  return text;
}

// Five lines that a naive line count gets wrong, then L06 to L60.
std::string paging_fixture() {
  std::string text;
  text += std::string(100, 'A') + "\r\n";                         // wraps once at 80
  text += std::string(80, 'B') + "\r\n";                          // fills a row, then CR LF: two rows
  text += std::string(10, '\t') + "y\r\n";                        // tabs up to the edge, y wraps
  text += std::string(79, 'C') + "\b\bzz\r\n";                    // backspaces keep it in one row
  text += std::string(70, 'D') + "\r" + std::string(70, 'E') + "\r\n";  // overprinted, not longer
  text += numbered_lines(6, 60);
  return text;
}

// Where the fixture splits into pages, found by counting rows by hand.
struct PagingCase {
  const char* name;
  std::vector<std::string> environment;
  std::vector<int> last_line_of_page;  // the numbered line just before each prompt
};

class WhiskerCmdPaging : public WhiskerCmd, public ::testing::WithParamInterface<PagingCase> {};

TEST_P(WhiskerCmdPaging, StopsAfterEachScreenfulAndGoesOnAfterAKey) {
  const PagingCase& paging = GetParam();
  const std::string content = paging_fixture();
  const std::string path = write_file("paged.txt", content + "\x1A" + "after the end mark");
  Interpreter shell({"/C", "type " + path + " | more"}, paging.environment);

  std::size_t shown = 0;
  for (const int last_line : paging.last_line_of_page) {
    const std::string page_end = numbered_line(last_line);
    const std::size_t cut = content.find(page_end) + page_end.size();
    const std::string page = shell.read_until(more_prompt);
    ASSERT_EQ(page, content.substr(shown, cut - shown) + more_prompt) << "page ending at L" << last_line;
    shown = cut;
    shell.press("x");
    ASSERT_EQ(shell.read_exactly(2), "\r\n");
  }
  shell.close_keys();
  EXPECT_EQ(shell.read_to_end(), content.substr(shown));
  const std::optional<int> status = shell.wait_for_exit();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

// 80 columns: the special lines take 2+2+2+1+1 rows; 40 columns: 3+3+3+2+3.
INSTANTIATE_TEST_SUITE_P(
    ScreenSizes, WhiskerCmdPaging,
    ::testing::Values(PagingCase{"80x25", {"COLUMNS=80", "LINES=25"}, {21, 45}},
                      PagingCase{"80x30", {"COLUMNS=80", "LINES=30"}, {26, 55}},
                      PagingCase{"40x25", {"COLUMNS=40", "LINES=25"}, {15, 39}},
                      PagingCase{"unset", {}, {21, 45}},
                      PagingCase{"absurd", {"COLUMNS=-3", "LINES=lots"}, {21, 45}},
                      // No size at all is no size given, not the smallest.
                      PagingCase{"zero", {"COLUMNS=0", "LINES=0"}, {21, 45}},
                      PagingCase{"empty", {"COLUMNS=", "LINES="}, {21, 45}}),
    [](const ::testing::TestParamInfo<PagingCase>& info) { return std::string(info.param.name); });

TEST_F(WhiskerCmd, SaysItWaitsForAKeyOnceThePromptIsOut) {
  const std::string path = write_file("said.txt", numbered_lines(1, 60));
  Interpreter shell({"/C", "type " + path + " | more"}, {"COLUMNS=80", "LINES=25"}, true);
  for (int page = 1; page <= 2; ++page) {
    SCOPED_TRACE(page);
    ASSERT_TRUE(shell.announced());
    // When it says so, the whole page and its prompt are out already: a
    // host that reads the output first shows the prompt before it types.
    const std::string shown = shell.read_available();
    EXPECT_TRUE(shown.ends_with(more_prompt)) << shown;
    EXPECT_NE(shown.find(numbered_line(page * 24)), std::string::npos) << shown;
    // Once a wait.
    EXPECT_FALSE(shell.announcement_waiting());
    shell.press(" ");
  }
  const std::string rest = shell.read_to_end();
  EXPECT_NE(rest.find("L60"), std::string::npos);
  EXPECT_EQ(rest.find(more_prompt), std::string::npos);
  EXPECT_FALSE(shell.announcement_waiting());
  shell.wait_for_exit();
}

TEST_F(WhiskerCmd, AWaitDescriptorThatIsNoneIsPassedOver) {
  const std::string path = write_file("unsaid.txt", numbered_lines(1, 30));
  for (const char* value : {"x", "1", "2", "-3", "99999"}) {
    SCOPED_TRACE(value);
    // Not a descriptor it may write to: paged as ever.
    Interpreter shell({"/C", "type " + path + " | more"},
                      {"COLUMNS=80", "LINES=25", std::string("WHISKER_KEY_WAIT_FD=") + value});
    EXPECT_TRUE(shell.read_until(more_prompt).ends_with(more_prompt));
    shell.press(" ");
    EXPECT_NE(shell.read_to_end().find("L30"), std::string::npos);
    shell.wait_for_exit();
  }
}

TEST_F(WhiskerCmd, MoreStopsInsideAWrappedLine) {
  // LINES=3 leaves two rows a page; 200 characters at 80 columns take three.
  const std::string path = write_file("wide.txt", std::string(200, 'W') + "\r\n");
  Interpreter shell({"/C", "type " + path + "|more"}, {"COLUMNS=80", "LINES=3"});
  EXPECT_EQ(shell.read_until(more_prompt), std::string(160, 'W') + more_prompt);
  shell.press(" ");
  shell.close_keys();
  EXPECT_EQ(shell.read_to_end(), "\r\n" + std::string(40, 'W') + "\r\n");
  shell.wait_for_exit();
}

// LINES=2: a page is one row. After the first prompt a lone ESC is drawn as
// its glyph in the last column, and the Z after it wraps onto the prompt's
// row, scrolling the ESC's row (not yet seen) to the top. The page stops
// between the two, after the ESC's glyph: had the Z gone on, the next
// prompt would have been written over it before anyone saw it.
TEST_F(WhiskerCmd, MoreStopsBetweenALoneEscapeAndTheByteAfterIt) {
  const std::string path = write_file("escape.txt", "top\r\n\x1b[79C\x1bZY\r\nend\r\n");
  Interpreter shell({"/C", "type " + path + "|more"}, {"COLUMNS=80", "LINES=2"});
  EXPECT_EQ(shell.read_until(more_prompt), "top\r\n" + more_prompt);
  shell.press(" ");
  EXPECT_EQ(shell.read_until(more_prompt), "\r\n\x1b[79C\x1b\x1b[2;1H" + more_prompt);
  shell.press(" ");
  EXPECT_EQ(shell.read_until(more_prompt), "\r\nZY\r\n" + more_prompt);
  shell.press(" ");
  shell.close_keys();
  EXPECT_EQ(shell.read_to_end(), "\r\nend\r\n");
  shell.wait_for_exit();
}

TEST_F(WhiskerCmd, MoreDoesNotCountColourEscapesAsColumns) {
  // 70 visible characters wrapped in colour changes: one row each, so the
  // page still holds 24 of them.
  std::string content;
  for (int i = 0; i < 30; ++i) content += "\x1b[1;3" + std::to_string(i % 8) + "m" + std::string(70, 'c') + "\x1b[0m\r\n";
  const std::string path = write_file("colours.txt", content);
  Interpreter shell({"/C", "type " + path + " | more"}, {"COLUMNS=80", "LINES=25"});
  const std::string page = shell.read_until(more_prompt);
  size_t rows = 0;
  for (size_t at = page.find("\r\n"); at != std::string::npos; at = page.find("\r\n", at + 2)) ++rows;
  EXPECT_EQ(rows, 24u);
  shell.press(" ");
  shell.close_keys();
  shell.read_to_end();
  shell.wait_for_exit();
}

TEST_F(WhiskerCmd, MoreGivesNoPromptWhenTheInputEndsWithThePage) {
  const std::string content = numbered_lines(1, 24);
  const std::string path = write_file("exact.txt", content);
  EXPECT_EQ(run_quietly({"/C", "type " + path + " | more"}, {"COLUMNS=80", "LINES=25"}), content);
}

TEST_F(WhiskerCmd, AKeyWithAScanCodeIsOneKeyAndCtrlCEndsMore) {
  const std::string content = numbered_lines(1, 60);
  const std::string path = write_file("keys.txt", content);
  Interpreter shell({"/C", "type " + path + " | more"}, {"COLUMNS=80", "LINES=25"});
  EXPECT_EQ(shell.read_until(more_prompt), numbered_lines(1, 24) + more_prompt);
  shell.press(std::string("\0H", 2));  // cursor up: no character code
  // Had the scan code been left behind, it would answer the next prompt and
  // the Ctrl+C would come too late.
  EXPECT_EQ(shell.read_until(more_prompt), "\r\n" + numbered_lines(25, 48) + more_prompt);
  shell.press("\x03");
  EXPECT_EQ(shell.read_to_end(), "^C\r\n");
  shell.wait_for_exit();
}

TEST_F(WhiskerCmd, MoreEndsWhenNoMoreKeysCanCome) {
  const std::string path = write_file("nokeys.txt", numbered_lines(1, 60));
  EXPECT_EQ(run_quietly({"/C", "type " + path + " | more"}, {"COLUMNS=80", "LINES=25"}),
            numbered_lines(1, 24) + more_prompt + "\r\n");
}

TEST_F(WhiskerCmd, TypeShowsTheFileUpToItsEndMark) {
  const std::string short_text = "one\r\ntwo\ttabbed\r\n";
  const std::string long_text(40000, 'x');  // the mark lies beyond the first read
  const std::string plain = "no end mark at all\r\n";
  const struct {
    std::string content;
    std::string shown;
  } files[] = {
      {short_text + "\x1A" + "SAUCE00 hidden", short_text},
      {long_text + "\x1A" + "hidden", long_text},
      // The mark early, and more than a read's worth after it, in the first
      // read and in a later one.
      {"early\x1A" + long_text, "early"},
      {long_text + "\x1A" + long_text + long_text, long_text},
      {plain, plain},
      {"\x1A" + std::string("hidden"), ""},
      {std::string("nul\0byte", 8), std::string("nul\0byte", 8)},
  };
  for (const auto& file : files) {
    const std::string path = write_file("typed.txt", file.content);
    EXPECT_EQ(run_quietly({"/C", "type " + path}), file.shown);
  }
}

TEST_F(WhiskerCmd, DosMessagesAndCommandLineForms) {
  const std::string path = write_file("hello.txt", "hello\r\n");
  const struct {
    std::vector<std::string> arguments;
    std::string output;
  } cases[] = {
      {{"/C", "type " + path}, "hello\r\n"},
      {{"/c", "  TyPe   " + path + "  "}, "hello\r\n"},
      {{"/C", "type", path}, "hello\r\n"},  // further words join the command line
      {{"/C", "type " + path + "|MORE"}, "hello\r\n"},
      {{"/C", " type " + path + " |  more "}, "hello\r\n"},
      {{"/C", "type " + directory_ + "/missing.asc"}, "File not found - " + directory_ + "/missing.asc\r\n"},
      {{"/C", "type " + directory_}, "File not found - " + directory_ + "\r\n"},
      {{"/C", "type"}, "Required parameter missing\r\n"},
      {{"/C", "type   "}, "Required parameter missing\r\n"},
      {{"/C", "type " + path + " extra"}, "Too many parameters - extra\r\n"},
      {{"/C", "dir"}, "Bad command or file name\r\n"},
      {{"/C", "typex " + path}, "Bad command or file name\r\n"},
      {{"/C", "type " + path + " | sort"}, "Bad command or file name\r\n"},
      {{"/C", "type " + directory_ + "/missing.asc | more"}, "File not found - " + directory_ + "/missing.asc\r\n"},
      {{"/C", ""}, ""},
      {{"/C"}, ""},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& word : c.arguments) shown += "[" + word + "] ";
    EXPECT_EQ(run_quietly(c.arguments), c.output) << shown;
  }
}

TEST_F(WhiskerCmd, ARedirectionIsNoFileToWrite) {
  const std::string path = write_file("source.txt", "data\r\n");
  const std::string target = directory_ + "/target.txt";
  EXPECT_EQ(run_quietly({"/C", "type " + path + " > " + target}), "Too many parameters - >\r\n");
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(WhiskerCmd, AClosedOutputEndsTypeAndMore) {
  // 4 MB without a line end: at 1000 x 1000 the first prompt would come
  // after a megabyte, far more than a pipe holds, so more is still writing
  // when its reader goes away.
  const std::string path = write_file("endless.txt", std::string(4'000'000, 'z'));
  for (const std::string& command : {"type " + path, "type " + path + " | more"}) {
    Interpreter shell({"/C", command}, {"COLUMNS=1000", "LINES=1000"});
    EXPECT_EQ(shell.read_exactly(100), std::string(100, 'z'));
    shell.close_screen();
    // Keys stay open: it has to notice the missing reader by itself.
    const std::optional<int> status = shell.wait_for_exit();
    ASSERT_TRUE(status.has_value()) << command;
    EXPECT_TRUE(WIFEXITED(*status)) << command;
  }
}

TEST_F(WhiskerCmd, InterruptEndsThePipelineWithAllItsStages) {
  const std::string path = write_file("interrupted.txt", numbered_lines(1, 60));
  // The first "more" reads the keys as its input, so only an interrupt that
  // reaches it can stop it while the keys stay open.
  Interpreter shell({"/C", "more | type " + path + " | more"}, {"COLUMNS=80", "LINES=25"});
  EXPECT_EQ(shell.read_until(more_prompt), numbered_lines(1, 24) + more_prompt);
  shell.interrupt();
  const std::optional<int> status = shell.wait_for_exit();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGINT);
  // Every stage holds the output open; its end means none is left running.
  EXPECT_EQ(shell.read_to_end(), "");
}

}  // namespace
