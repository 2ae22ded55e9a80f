// No run that cannot be stopped. A scripted Ctrl+C reaches a command that
// never falls quiet; a foreign interpreter that only thinks a while is not
// taken for one out of keys; and the bundled interpreter's recordings are
// the same files under heavy load.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace whisker {
namespace {

namespace fs = std::filesystem;

const std::string recorder = std::string(WHISKER_BINARY_DIR) + "/whisker-record";
constexpr int guard_s = 120;  // a hang guard, nothing is timed

struct TempDir : support::TempDir {
  TempDir() : support::TempDir("whisker-stopping") {}
};

std::string write_script(const TempDir& dir, const std::string& name, const std::string& body) {
  const std::string path = dir / name;
  std::ofstream(path) << "#!/bin/sh\n" << body;
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

support::ChildRun record(const TempDir& dir, const std::string& keys, const std::string& comspec,
                         const std::string& out = "out") {
  support::ChildOptions o;
  o.dir = dir.str();
  o.guard_s = guard_s;
  if (comspec.empty()) {
    o.unset = {"COMSPEC"};
  } else {
    o.set = {"COMSPEC=" + comspec};
  }
  return support::run_child({recorder, "--time", "12:34:56.78", "--keys", keys, "--out", out}, o);
}

bool reached_the_end(const TempDir& dir, const std::string& out = "out") {
  return support::read_file(dir / (out + "/trace.tsv")).find("\tend_program\t") != std::string::npos;
}

// ------------------------------------------------------------ output that never stops

struct Endless {
  const char* what;
  bool zero_art;        // ko-whisk.asc is /dev/zero
  const char* comspec;  // an interpreter's script; "" for the bundled one
};

class StoppingEndless : public ::testing::TestWithParam<Endless> {};

TEST_P(StoppingEndless, AScriptedCtrlCEndsItAndTheShowGoesOn) {
  const Endless c = GetParam();
  TempDir dir;
  if (c.zero_art) {
    fs::create_symlink("/dev/zero", dir.path() / "ko-whisk.asc");
  } else {
    support::copy_art_file(dir.str());
  }
  const std::string comspec = *c.comspec ? write_script(dir, "comspec.sh", c.comspec) : "";
  const support::ChildRun r = record(dir, " 0\\rn\\r\\x03", comspec);
  EXPECT_FALSE(r.timed_out) << "still running " << guard_s << " s later";
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(reached_the_end(dir)) << "the show did not go on to its end";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoppingEndless,
    ::testing::Values(Endless{"zero art through the bundled interpreter", true, ""},
                      Endless{"a flooding interpreter", false, "exec yes flood\n"},
                      Endless{"a flood that ignores Ctrl+C", false, "trap '' INT\nwhile :; do echo flood; done\n"}));

// ------------------------------------------------------------ a foreign interpreter that thinks

TEST(StoppingForeign, SilentAWhileWithKeysLeftIsNotOutOfKeys) {
  TempDir dir;
  support::copy_art_file(dir.str());
  // Longer than the two seconds after which, with the script used up, a
  // silent command is taken to wait for a key that will never come.
  const std::string comspec = write_script(dir, "comspec.sh", "echo thinking\nsleep 2.5\necho done\n");
  const support::ChildRun r = record(dir, " 0\\rn\\r      ", comspec);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("ran out of keys"), std::string::npos) << r.err;
  EXPECT_TRUE(reached_the_end(dir));
}

TEST(StoppingForeign, SilentWithTheScriptUsedUpIsOutOfKeys) {
  TempDir dir;
  support::copy_art_file(dir.str());
  const std::string comspec = write_script(dir, "comspec.sh", "echo waiting\nexec sleep 1000\n");
  const support::ChildRun r = record(dir, " 0\\rn\\r", comspec);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), "whisker-record: scene 5 ran out of keys\n");
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
  EXPECT_NE(r.err.find("\nwhisker-record: to go on, add to --keys "), std::string::npos) << r.err;
}

// ------------------------------------------------------------ under heavy load

std::map<std::string, std::string> files_under(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out[fs::relative(e.path(), dir).string()] = support::read_file(e.path().string());
  return out;
}

// Busy loops on every core and more, ended when this goes.
class Load {
 public:
  explicit Load(int loops) {
    for (int i = 0; i < loops; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        for (;;) asm volatile("" ::: "memory");
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~Load() {
    for (pid_t p : pids_) kill(p, SIGKILL);
    for (pid_t p : pids_) waitpid(p, nullptr, 0);
  }

 private:
  std::vector<pid_t> pids_;
};

TEST(StoppingUnderLoad, TheBundledInterpreterGivesTheSameFiles) {
  TempDir dir;
  support::copy_art_file(dir.str());
  // Paged, with a Ctrl+C at the second page; paged to the end.
  const std::vector<std::string> scripts = {" 2\\rs\\r \\x03", " 1\\rs\\r          "};
  std::vector<std::map<std::string, std::string>> quiet;
  for (size_t i = 0; i < scripts.size(); ++i) {
    ASSERT_EQ(record(dir, scripts[i], "", "quiet" + std::to_string(i)).status, 0);
    quiet.push_back(files_under(dir.path() / ("quiet" + std::to_string(i))));
  }
  {
    // 150 busy loops, ten to a core, for as long as one run of each script
    // takes side by side (a few seconds; the script in scripts/ runs the
    // recorder at nice 19 as well, which takes longer).
    Load load(150);
    std::vector<pid_t> runs;
    for (size_t i = 0; i < scripts.size(); ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        const support::ChildRun r = record(dir, scripts[i], "", "loaded" + std::to_string(i));
        _exit(r.status);
      }
      runs.push_back(pid);
    }
    for (size_t i = 0; i < runs.size(); ++i) {
      bool timed_out = false;
      EXPECT_EQ(support::exit_code(support::wait_guarded(runs[i], guard_s, timed_out)), 0) << scripts[i];
    }
  }
  for (size_t i = 0; i < scripts.size(); ++i) {
    const auto loaded = files_under(dir.path() / ("loaded" + std::to_string(i)));
    EXPECT_EQ(loaded.size(), quiet[i].size()) << scripts[i];
    for (const auto& [name, bytes] : quiet[i]) {
      EXPECT_TRUE(loaded.count(name) && loaded.at(name) == bytes) << scripts[i] << ": " << name << " differs under load";
    }
  }
}

}  // namespace
}  // namespace whisker
