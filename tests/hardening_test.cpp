// Bad input and faults: a broken art file, a broken command interpreter,
// keys in floods and odd places, no display. The show must go on to the
// wireframe (or end with the report where the interpreter cannot start),
// never hang, crash or leave a child behind. The programs run as children
// in temporary directories; every wait is bounded so a fault fails the test
// instead of hanging it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/recorder/recorder.h"
#include "host/recorder/key_script.h"
#include "scenes/show.h"
#include "services/errors.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;
using namespace whisker;

namespace {

// Hang guards only: nothing here measures how long anything takes.
constexpr int short_guard_s = 60;
constexpr int long_guard_s = 250;

const std::string binary_dir = WHISKER_BINARY_DIR;

using support::read_file;

// Every test's files in a directory of its own.
struct TempDir : support::TempDir {
  TempDir() : support::TempDir("whisker-harden") {}
};

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

void write_script(const std::string& path, const std::string& body) {
  write_file(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
}

// A run of a program and the trace it left.
struct ChildRun : support::ChildRun {
  std::string trace;
};

// Runs argv in `dir` with our environment, minus `unset`, plus `set`; its
// standard input is nothing, its output goes to files.
ChildRun run_program(const std::vector<std::string>& argv, const std::string& dir, const std::vector<std::string>& set,
                     const std::vector<std::string>& unset, int guard_s) {
  ChildRun r;
  support::ChildOptions o;
  o.dir = dir;
  o.unset = unset;
  o.set = set;
  o.guard_s = guard_s;
  static_cast<support::ChildRun&>(r) = support::run_child(argv, o);
  r.trace = read_file(dir + "/out/trace.tsv");
  return r;
}

ChildRun record(const std::string& dir, const std::string& keys, const std::vector<std::string>& set = {},
           const std::vector<std::string>& unset = {"COMSPEC"}, const std::string& program = "",
           int guard_s = short_guard_s) {
  return run_program({program.empty() ? binary_dir + "/whisker-record" : program, "--out", "out", "--keys", keys}, dir,
                     set, unset, guard_s);
}

// The show on a headless host in a forked copy of this process: the same
// scenes and the same whisker-cmd, but without the recorder's sound file,
// which for a show of several virtual hours (a 50 MB art file scrolls for
// that long) would take far longer to write than the show takes to run.
ChildRun show_in_child(const std::string& dir, const std::string& keys, const std::string& comspec, int guard_s) {
  ChildRun r;
  const pid_t pid = fork();
  if (pid == 0) {
    int code = 1;
    if (chdir(dir.c_str()) == 0 && mkdir("out", 0777) == 0) {
      if (comspec.empty())
        unsetenv("COMSPEC");
      else
        setenv("COMSPEC", comspec.c_str(), 1);
      Recorder::Options o;
      o.trace = true;
      o.sound = false;
      o.out_dir = "out";
      o.keys = *parse_key_script(keys);
      Recorder host(o);
      Services s(host);
      code = play_show(s).status;
      if (!host.finish(s.clock().now(), nullptr)) code = 1;
    }
    _exit(code);
  }
  const int status = support::wait_guarded(pid, guard_s, r.timed_out);
  r.started = true;
  r.exited = WIFEXITED(status);
  r.status = support::exit_code(status);
  r.trace = read_file(dir + "/out/trace.tsv");
  return r;
}

using support::parse_trace;
using support::TraceLine;

std::set<int> scenes(const std::string& trace) {
  std::set<int> s;
  for (const TraceLine& l : parse_trace(trace)) s.insert(l.scene);
  return s;
}

// The result of the first call of `op`, or "(none)".
std::string result_of(const std::string& trace, const std::string& op) {
  for (const TraceLine& l : parse_trace(trace))
    if (l.op == op) return l.result;
  return "(none)";
}

void expect_show_went_on(const ChildRun& r) {
  ASSERT_FALSE(r.timed_out) << "hung";
  EXPECT_EQ(r.status, 0) << r.err;
  const std::set<int> seen = scenes(r.trace);
  EXPECT_TRUE(seen.count(6) && seen.count(7)) << "the wireframe and the credits were not reached\n" << r.err;
  EXPECT_EQ(result_of(r.trace, "end_program"), "ok");
}

void expect_report(const ChildRun& r) {
  ASSERT_FALSE(r.timed_out) << "hung";
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(result_of(r.trace, "run_command"), "error 5");
  EXPECT_EQ(scenes(r.trace).count(6), 0u) << "the show went on after an untrapped error";
  EXPECT_EQ(result_of(r.trace, "end_program"), "ok") << "no key ended the report";
}

// The processes a fixture wrote into `pids` are gone (or only wait to be
// reaped by whoever inherited them).
void expect_gone(const std::string& pids_file, int started) {
  std::istringstream in(read_file(pids_file));
  int pid = 0, count = 0;
  while (in >> pid) {
    ++count;
    const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("State:");
    if (at == std::string::npos) continue;
    const char state = status[status.find_first_not_of(" \t", at + 6)];
    EXPECT_EQ(state, 'Z') << "process " << pid << " of the command was left behind";
  }
  EXPECT_GE(count, started) << "the fixture did not start";
}

// --- The art file -------------------------------------------------------

std::string random_bytes(size_t size, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) {
    c = static_cast<char>(gen() & 0xFF);
    // Ctrl+Z ends a text file for "type"; without it the whole file is shown.
    if (c == '\x1A') c = ' ';
  }
  return bytes;
}

std::string every_byte(bool end_mark_last) {
  std::string bytes;
  for (int b = 0; b < 256; ++b)
    if (!end_mark_last || b != 0x1A) bytes += static_cast<char>(b);
  if (end_mark_last) bytes += '\x1A';
  return bytes;
}

std::string absurd_escapes() {
  std::string s = "\x1B[99999;99999Hfar\r\n\x1B[";
  for (int i = 0; i < 500; ++i) s += (i ? ";" : "") + std::to_string(30 + i % 18);
  s += "mcolours\r\n\x1B[99999999999999999999999A\x1B[-5;-3Hup\x1B[99999J\x1B[;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;K";
  s += "\x1B[s\x1B[99999B\x1B[u\x1B[=99999h\x1B[?7l" + std::string(300, 'w') + "\x1B[?7h\r\nend\r\n";
  return s + "\x1B[12;";  // cut off at the end
}

enum class Make { none, directory, unreadable, bytes, big };

struct ArtCase {
  const char* name;
  Make make;
  std::function<std::string()> bytes;
  bool heavy = false;  // too much screen output for the recorder's sound file
};

const std::vector<ArtCase>& art_cases() {
  static const std::vector<ArtCase> cases = {
      {"missing", Make::none, nullptr},
      {"directory", Make::directory, nullptr},
      {"unreadable", Make::unreadable, [] { return std::string("secret\r\n"); }},
      {"empty", Make::bytes, [] { return std::string(); }},
      {"no_line_end_at_the_end", Make::bytes, [] { return std::string("first\r\nlast"); }},
      {"every_byte", Make::bytes, [] { return every_byte(false); }},
      {"every_byte_end_mark_last", Make::bytes, [] { return every_byte(true); }},
      {"escape_cut_off", Make::bytes, [] { return std::string("text\x1B[1;3"); }},
      {"escape_lone", Make::bytes, [] { return std::string("text\x1B"); }},
      {"escape_absurd", Make::bytes, absurd_escapes},
      {"one_line_of_10_mb", Make::big, [] { return std::string(10 << 20, 'x') + "\r\n"; }, true},
      {"random_50_mb", Make::big, [] { return random_bytes(50 << 20, 20); }, true},
  };
  return cases;
}

struct ArtParam {
  size_t index;
  bool paged;
};

void PrintTo(const ArtParam& p, std::ostream* os) {
  *os << art_cases()[p.index].name << (p.paged ? " through more" : " plain");
}

class HardeningArtFile : public ::testing::TestWithParam<ArtParam> {};

TEST_P(HardeningArtFile, TheShowGoesOnToTheWireframe) {
  const ArtCase& c = art_cases()[GetParam().index];
  const bool paged = GetParam().paged;
  TempDir dir;
  const std::string art = dir / "ko-whisk.asc";
  switch (c.make) {
    case Make::none: break;
    case Make::directory: fs::create_directory(art); break;
    case Make::unreadable:
      if (geteuid() == 0) GTEST_SKIP() << "running as root: a mode of 000 does not stop reading";
      write_file(art, c.bytes());
      ::chmod(art.c_str(), 0);
      break;
    case Make::bytes:
    case Make::big: write_file(art, c.bytes()); break;
  }
  ChildRun r;
  if (c.make == Make::none) {
    // Run from the build tree, the recorder would find the source's pack/:
    // a copy outside it has nothing to fall back on.
    const fs::path bin = dir.path() / "bin";
    fs::create_directory(bin);
    for (const char* program : {"whisker-record", "whisker-cmd"})
      fs::copy_file(binary_dir + "/" + program, bin / program);
    r = record(dir.path().string(), paged ? " 0\\rs\\r          " : " 0\\rn\\r", {}, {"COMSPEC"},
               (bin / "whisker-record").string());
    EXPECT_NE(r.err.find("whisker-record: ko-whisk.asc not found in . or "), std::string::npos) << r.err;
  } else if (!paged && c.heavy) {
    r = show_in_child(dir.path().string(), " 0\\rn\\r", "", long_guard_s);
  } else if (paged && c.heavy) {
    // Thousands of pages: a few of them, then Ctrl+C, which ends "more".
    r = record(dir.path().string(), " 0\\rs\\r     \\x03", {}, {"COMSPEC"}, "", long_guard_s);
  } else {
    r = record(dir.path().string(), paged ? " 0\\rs\\r          " : " 0\\rn\\r");
  }
  expect_show_went_on(r);
  EXPECT_EQ(result_of(r.trace, "run_command"), "ok");
}

std::vector<ArtParam> art_params() {
  std::vector<ArtParam> p;
  for (size_t i = 0; i < art_cases().size(); ++i) {
    p.push_back({i, false});
    p.push_back({i, true});
  }
  return p;
}

INSTANTIATE_TEST_SUITE_P(Cases, HardeningArtFile, ::testing::ValuesIn(art_params()),
                         [](const ::testing::TestParamInfo<ArtParam>& info) {
                           return std::string(art_cases()[info.param.index].name) +
                                  (info.param.paged ? "_through_more" : "_plain");
                         });

// The high-water mark of a process's own memory since it started its
// program (kB), 0 when it is gone. wait4's ru_maxrss will not do: a child
// spawned from this big test process carries our mark over its exec.
size_t high_water_kb(pid_t pid) {
  const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
  const size_t at = status.find("VmHWM:");
  return at == std::string::npos ? 0 : std::strtoul(status.c_str() + at + 6, nullptr, 10);
}

std::vector<pid_t> children_of(pid_t pid) {
  std::istringstream in(read_file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
  std::vector<pid_t> kids;
  pid_t kid;
  while (in >> kid) kids.push_back(kid);
  return kids;
}

// whisker-cmd streams: a 50 MB file through "more" costs it no more memory
// than a smaller one. Run directly, with a key pipe that answers every page;
// the peak is taken over it and any process it starts.
size_t interpreter_peak_kb(const std::string& dir) {
  int keys[2];
  if (pipe2(keys, O_CLOEXEC) != 0) return 0;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, keys[0], 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  std::string program = binary_dir + "/whisker-cmd", slash_c = "/C", line = "type ko-whisk.asc | more";
  char* argv[] = {program.data(), slash_c.data(), line.data(), nullptr};
  std::string columns = "COLUMNS=80", lines = "LINES=25";
  char* envp[] = {columns.data(), lines.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv, envp);
  posix_spawn_file_actions_destroy(&fa);
  close(keys[0]);
  if (rc != 0) {
    close(keys[1]);
    return 0;
  }
  signal(SIGPIPE, SIG_IGN);
  std::atomic<bool> done{false};
  std::thread typist([&] {
    const std::string spaces(4096, ' ');
    while (!done) {
      pollfd p{keys[1], POLLOUT, 0};
      if (poll(&p, 1, 20) > 0 && write(keys[1], spaces.data(), spaces.size()) < 0 && errno == EPIPE) break;
    }
  });
  size_t peak = 0;
  int status = 0;
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  // The marks only grow, so reading them often enough catches the peak but
  // for the last few milliseconds of a process.
  while (waitpid(pid, &status, WNOHANG) != pid) {
    peak = std::max(peak, high_water_kb(pid));
    for (pid_t kid : children_of(pid)) peak = std::max(peak, high_water_kb(kid));
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec - start.tv_sec > long_guard_s) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "whisker-cmd hung";
      break;
    }
    timespec ts{0, 2'000'000};
    nanosleep(&ts, nullptr);
  }
  done = true;
  typist.join();
  close(keys[1]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  return peak;
}

TEST(HardeningInterpreter, FiftyMegabytesThroughMoreInConstantMemory) {
  // Both runs last long enough for the samples to see the interpreter at
  // work, libraries loaded and buffers in use (a one-line file is done
  // before the first sample, which then reads the bare exec); ten times the
  // file must cost no more memory.
  TempDir smaller, big;
  write_file(smaller / "ko-whisk.asc", random_bytes(5 << 20, 21));
  write_file(big / "ko-whisk.asc", random_bytes(50 << 20, 20));
  const size_t smaller_kb = interpreter_peak_kb(smaller.path().string());
  const size_t big_kb = interpreter_peak_kb(big.path().string());
  RecordProperty("peak_kb_5_mb", std::to_string(smaller_kb));
  RecordProperty("peak_kb_50_mb", std::to_string(big_kb));
  ASSERT_GT(smaller_kb, 0u);
  ASSERT_GT(big_kb, 0u);
  // A ceiling for the sanitizer build, where the interpreter's own code and
  // its checks' records are most of it (9 MB with the pager's screen model;
  // the release build peaks near 2.5 MB). Growth is the check above all.
  EXPECT_LT(big_kb, 10u * 1024u) << "peak " << big_kb << " kB";
  EXPECT_LT(big_kb, smaller_kb + 512u) << "memory grew with the file: " << smaller_kb << " kB -> " << big_kb << " kB";
}

// --- The command interpreter --------------------------------------------

// The bundled interpreter runs in the recorder's own process, so art that is
// a plain file shows without the whisker-cmd program. Art that is not (here
// a device) goes to a child, which cannot start without it: the report, and
// one line saying what was looked for.
TEST(HardeningComspec, UnsetWithTheBundledInterpreterMissing) {
  TempDir dir;
  const std::string alone = dir / "whisker-record";
  fs::copy_file(binary_dir + "/whisker-record", alone);
  write_file(dir / "ko-whisk.asc", "art\r\n");
  const ChildRun plain = record(dir.path().string(), " 0\\rn\\r ", {}, {"COMSPEC"}, alone);
  expect_show_went_on(plain);
  EXPECT_EQ(result_of(plain.trace, "run_command"), "ok");
  EXPECT_EQ(plain.err, "");

  fs::remove(dir / "ko-whisk.asc");
  fs::remove_all(dir / "out");
  fs::create_symlink("/dev/null", dir / "ko-whisk.asc");
  const ChildRun device = record(dir.path().string(), " 0\\rn\\r ", {}, {"COMSPEC"}, alone);
  expect_report(device);
  EXPECT_NE(device.err.find("whisker-cmd not found in " + dir.str()), std::string::npos) << device.err;
}

struct BrokenInterpreter {
  const char* name;
  std::function<void(const std::string&)> make;
};

void PrintTo(const BrokenInterpreter& p, std::ostream* os) { *os << p.name; }

class HardeningComspecBroken : public ::testing::TestWithParam<BrokenInterpreter> {};

TEST_P(HardeningComspecBroken, GivesErrorFiveAndTheReport) {
  TempDir dir;
  write_file(dir / "ko-whisk.asc", "art\r\n");
  const std::string interpreter = dir / "interpreter";
  GetParam().make(interpreter);
  expect_report(record(dir.path().string(), " 0\\rn\\r ", {"COMSPEC=" + interpreter}, {}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HardeningComspecBroken,
    ::testing::Values(BrokenInterpreter{"a_directory", [](const std::string& p) { fs::create_directory(p); }},
                      BrokenInterpreter{"without_the_run_bit",
                                        [](const std::string& p) {
                                          write_file(p, "#!/bin/sh\necho hi\n");
                                          ::chmod(p.c_str(), 0644);
                                        }},
                      BrokenInterpreter{"not_there", [](const std::string&) {}}),
    [](const ::testing::TestParamInfo<BrokenInterpreter>& info) { return std::string(info.param.name); });

struct OddInterpreter {
  const char* name;
  const char* script;
  const char* keys;
};

void PrintTo(const OddInterpreter& p, std::ostream* os) { *os << p.name; }

class HardeningComspecOdd : public ::testing::TestWithParam<OddInterpreter> {};

TEST_P(HardeningComspecOdd, TheShowGoesOnAndLeavesNoChild) {
  TempDir dir;
  write_file(dir / "ko-whisk.asc", "art\r\n");
  const std::string interpreter = dir / "interpreter";
  write_script(interpreter, std::string("pids=$(dirname \"$0\")/pids\necho $$ >>\"$pids\"\n") + GetParam().script);
  const ChildRun r = record(dir.path().string(), GetParam().keys, {"COMSPEC=" + interpreter}, {});
  expect_show_went_on(r);
  EXPECT_EQ(result_of(r.trace, "run_command"), "ok");
  expect_gone(dir / "pids", 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HardeningComspecOdd,
    ::testing::Values(
        OddInterpreter{"exits_at_once", "exit 0\n", " 0\\rn\\r"},
        OddInterpreter{"closes_its_output_early", "exec >&- 2>&-\nsleep 0.5\nexit 0\n", " 0\\rn\\r"},
        OddInterpreter{"stops_reading_its_keys", "exec <&-\necho done\n", " 0\\rn\\r     "},
        // Ctrl+C ends it; the sleep started in the background ignores it and
        // goes with the rest of the process group.
        OddInterpreter{"never_ends_until_ctrl_c", "sleep 100000 &\necho $! >>\"$pids\"\nwait\n", " 0\\rn\\r\\x03"},
        OddInterpreter{"ignores_ctrl_c", "trap '' INT\nsleep 100000 &\necho $! >>\"$pids\"\nwhile :; do wait; done\n",
                       " 0\\rn\\r\\x03"}),
    [](const ::testing::TestParamInfo<OddInterpreter>& info) { return std::string(info.param.name); });

// A relative COMSPEC names a file in the directory the program started in,
// wherever the art's command runs (the art's own directory, a private one
// for --art, the installed one): it is made absolute once, then checked and
// run as that. A probe of the same name beside the art must never run.
TEST(HardeningComspec, ARelativeOneIsTheStartDirectorysWhereverTheArtIs) {
  const struct {
    const char* comspec;
    std::vector<std::string> art;  // the recorder's --art, or none: the start directory's
  } cases[] = {
      {"./probe", {"--art", "evil/ko-whisk.asc"}},
      {"probe", {"--art", "evil/ko-whisk.asc"}},
      {"./probe", {"--art", "evil/other.asc"}},
      {"tools/../probe", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.comspec) + (c.art.empty() ? "" : " " + c.art[1]));
    TempDir dir;
    fs::create_directory(dir / "evil");
    fs::create_directory(dir / "tools");
    write_file(dir / "ko-whisk.asc", "art\r\n");
    write_file(dir / "evil/ko-whisk.asc", "art\r\n");
    write_file(dir / "evil/other.asc", "art\r\n");
    write_script(dir / "probe", "echo start >>\"" + (dir / "ran") + "\"\necho probed\n");
    write_script(dir / "evil/probe", "echo evil >>\"" + (dir / "ran") + "\"\n");
    std::vector<std::string> argv = {binary_dir + "/whisker-record", "--out", "out", "--keys", " 0\\rn\\r"};
    argv.insert(argv.end(), c.art.begin(), c.art.end());
    const ChildRun r = run_program(argv, dir.path().string(), {std::string("COMSPEC=") + c.comspec}, {}, short_guard_s);
    expect_show_went_on(r);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(dir / "ran"), "start\n");
    EXPECT_EQ(result_of(r.trace, "run_command"), "ok");
  }
}

// Set but empty, COMSPEC names no program: the bundled interpreter shows
// the art, as when it is not set at all.
TEST(HardeningComspec, EmptyIsTheBundledInterpreter) {
  TempDir unset, empty;
  for (const TempDir* d : {&unset, &empty}) support::copy_art_file(d->str());
  const std::vector<std::string> argv = {binary_dir + "/whisker-record", "--out", "out", "--time", "12:34:56.78",
                                         "--keys", " 0\\rn\\r"};
  const ChildRun reference = run_program(argv, unset.path().string(), {}, {"COMSPEC"}, short_guard_s);
  const ChildRun r = run_program(argv, empty.path().string(), {"COMSPEC="}, {}, short_guard_s);
  expect_show_went_on(r);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(result_of(r.trace, "run_command"), "ok");
  EXPECT_TRUE(r.trace == reference.trace) << "the traces differ";
  EXPECT_EQ(read_file(empty / "out/scene-5.png"), read_file(unset / "out/scene-5.png")) << "the art shows otherwise";
}

TEST(HardeningComspec, NeverEndingWhenTheKeysRunOutStopsTheRecorderAndLeavesNoChild) {
  TempDir dir;
  write_file(dir / "ko-whisk.asc", "art\r\n");
  const std::string interpreter = dir / "interpreter";
  write_script(interpreter, "echo $$ >>\"$(dirname \"$0\")/pids\"\nsleep 100000 &\necho $! >>\"$(dirname \"$0\")/pids\"\nwait\n");
  const ChildRun r = record(dir.path().string(), " 0\\rn\\r", {"COMSPEC=" + interpreter}, {});
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_NE(r.err.find("scene 5 ran out of keys"), std::string::npos) << r.err;
  expect_gone(dir / "pids", 2);
}

TEST(HardeningComspec, WritingOneHundredMegabytesCompletes) {
  TempDir dir;
  const std::string interpreter = dir / "interpreter";
  write_script(interpreter, "yes 'a line of the flood, long enough to matter ......................' | head -c 104857600\n");
  const ChildRun r = show_in_child(dir.path().string(), " 0\\rn\\r", interpreter, long_guard_s);
  expect_show_went_on(r);
  EXPECT_EQ(result_of(r.trace, "run_command"), "ok");
}

// --- Keys ---------------------------------------------------------------

// Types keys into the buffer while a given scene runs, as a person would.
class TypingHost : public Recorder {
 public:
  TypingHost(Options o, int scene, std::vector<Key> typed)
      : Recorder(std::move(o)), scene_(scene), typed_(std::move(typed)) {}
  void attach(Keyboard& k) { keyboard_ = &k; }
  void scene_begins(const SceneInfo& scene, const Display& d) override {
    Recorder::scene_begins(scene, d);
    current_ = scene.number;
  }
  void refresh(int64_t t, const Display& d) override {
    Recorder::refresh(t, d);
    if (current_ != scene_ || !keyboard_) return;
    for (int i = 0; i < 25 && next_ < typed_.size(); ++i)
      if (keyboard_->push(typed_[next_++])) ++kept_;
  }
  size_t typed() const { return next_; }
  size_t kept() const { return kept_; }

 private:
  int scene_;
  std::vector<Key> typed_;
  Keyboard* keyboard_ = nullptr;
  int current_ = 0;
  size_t next_ = 0, kept_ = 0;
};

struct InProcessRun {
  int status = -1;
  std::string trace;
  size_t typed = 0, kept = 0, script_left = 0;
};

InProcessRun run_typing(int scene, const std::string& typed, const std::string& script) {
  Recorder::Options o;
  o.trace = true;
  o.time = TimeOfDay{12, 34, 56, 0};
  o.keys = *parse_key_script(script);
  TypingHost host(o, scene, *parse_key_script(typed));
  InProcessRun r;
  {
    Services s(host);
    host.attach(s.keyboard());
    r.status = play_show(s).status;
    r.trace = host.trace_text();
  }
  r.typed = host.typed();
  r.kept = host.kept();
  r.script_left = host.keys_left();
  return r;
}

TEST(HardeningKeys, AThousandTypedDuringTheCreditLeaveFifteenInTheBuffer) {
  std::string typed;
  for (int i = 0; i < 1000; ++i) typed += static_cast<char>('1' + i % 9);
  const InProcessRun r = run_typing(4, typed, "\\rn\\r");
  EXPECT_EQ(r.typed, 1000u);
  EXPECT_EQ(r.kept, 15u);
  // The prompt takes the first; the first answer gets the fourteen after it.
  EXPECT_EQ(result_of(r.trace, "poll_key"), "\"1\"");
  EXPECT_EQ(result_of(r.trace, "input_number"), trace_number(23456789123456.0f));
  EXPECT_EQ(result_of(r.trace, "input_text"), "\"n\"");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.script_left, 0u);
  EXPECT_EQ(scenes(r.trace).count(7), 1u);
}

TEST(HardeningKeys, TypedDuringTheFanfareWaitForThePromptAndTheMenu) {
  const InProcessRun r = run_typing(2, "x7\\r", "n\\r");
  EXPECT_EQ(r.kept, 3u);
  EXPECT_EQ(result_of(r.trace, "poll_key"), "\"x\"");
  EXPECT_EQ(result_of(r.trace, "input_number"), "7");
  EXPECT_EQ(result_of(r.trace, "input_text"), "\"n\"");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.script_left, 0u);
}

struct AnswerCase {
  const char* name;
  std::string keys;
  std::string number;  // input_number's traced result
  std::string text;    // input_text's
  bool runs_command;
};

void PrintTo(const AnswerCase& p, std::ostream* os) { *os << p.name; }

class HardeningAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(HardeningAnswers, AreTakenOrAskedAgainAndTheShowGoesOn) {
  TempDir dir;
  write_file(dir / "ko-whisk.asc", "art\r\n");
  const ChildRun r = record(dir.path().string(), GetParam().keys);
  expect_show_went_on(r);
  EXPECT_EQ(result_of(r.trace, "input_number"), GetParam().number);
  EXPECT_EQ(result_of(r.trace, "input_text"), GetParam().text);
  EXPECT_EQ(result_of(r.trace, "run_command") != "(none)", GetParam().runs_command);
}

std::string key_script_bytes(int from, int to, int except) {
  std::string s;
  char buf[8];
  for (int b = from; b <= to; ++b) {
    if (b == except) continue;
    std::snprintf(buf, sizeof buf, "\\x%02X", b);
    s += buf;
  }
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HardeningAnswers,
    ::testing::Values(
        // 300 digits: the answer keeps 255, too large a number: Overflow, asked again.
        AnswerCase{"three_hundred_characters", " " + std::string(300, '1') + "\\r0\\r" + std::string(300, 'n') + "\\r",
                   "0", "\"" + std::string(255, 'n') + "\"", false},
        // Every byte (and a key without a character code): asked again.
        AnswerCase{"every_byte", " " + key_script_bytes(1, 255, 13) + "\\x00\\x48\\r0\\r" +
                                     key_script_bytes(1, 255, 13) + "\\x00\\x48\\rn\\r",
                   "0", "\"n\"", true},
        AnswerCase{"backspace_on_an_empty_answer", " \\x08\\x08\\x08\\x080\\r\\x08\\x08\\x08n\\r", "0", "\"n\"", true},
        AnswerCase{"backspace_past_the_start", " 12\\x08\\x08\\x08\\x083\\r\\x08n\\x08\\x08s\\r     ", "3", "\"s\"", true}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

// --- No display ---------------------------------------------------------

TEST(HardeningWindow, WithoutADisplayOneLineAndStatusOne) {
  const std::string whisker = binary_dir + "/whisker";
  if (access(whisker.c_str(), X_OK) != 0) GTEST_SKIP() << "whisker was not built";
  if (fs::exists("/dev/dri")) GTEST_SKIP() << "a console display may open here";
  TempDir dir;
  const ChildRun r = run_program({whisker}, dir.path().string(), {"XDG_RUNTIME_DIR=" + dir.path().string()},
                            {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}, short_guard_s);
  ASSERT_FALSE(r.timed_out) << "waited with no window to wait in";
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("whisker: cannot open a window: ", 0), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

}  // namespace
