// Output that claims to be complete. Whatever stops a recording (a file that
// cannot be written, a full disk, a kill, no memory, a closed or broken
// standard error), every file under one of the recorder's final names is
// whole, and a failure is one line that names the file and the reason, with
// status 1.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/recorder/recorder.h"
#include "host/files/png_io.h"
#include "host/recorder/wav_writer.h"
#include "tests/test_support.h"

extern char** environ;

namespace whisker {
namespace {

namespace fs = std::filesystem;

const std::string recorder = std::string(WHISKER_BINARY_DIR) + "/whisker-record";
// The whole show, unpaged: the shortest run that writes every output.
const std::vector<std::string> whole_show = {"--time", "12:34:56.78", "--keys", " 0\\rn\\r"};
constexpr int guard_s = 120;  // a hang guard, nothing is timed

struct TempDir : support::TempDir {
  TempDir() : support::TempDir("whisker-outputs") {}
};

// Run in `dir`, under the hang guard.
support::ChildOptions in_dir(const TempDir& dir) {
  support::ChildOptions o;
  o.dir = dir.str();
  o.guard_s = guard_s;
  return o;
}

std::vector<std::string> recorder_args(const std::string& out, bool frames) {
  std::vector<std::string> a = {recorder};
  a.insert(a.end(), whole_show.begin(), whole_show.end());
  a.insert(a.end(), {"--out", out});
  if (frames) a.push_back("--frames");
  return a;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t nl = text.find('\n', at);
    out.push_back(text.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
    at = nl == std::string::npos ? text.size() : nl + 1;
  }
  return out;
}

size_t fields(const std::string& line) { return static_cast<size_t>(std::count(line.begin(), line.end(), '\t')) + 1; }

// Every file under a final name of the recorder's is whole: pictures
// decode, lists end with a line end and every row has all its columns, the
// sound holds as many samples as its header says. No .part is left.
void expect_all_whole(const fs::path& dir) {
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    const std::string name = e.path().string();
    const std::string ext = e.path().extension().string();
    EXPECT_NE(ext, ".part") << name << " left behind";
    if (ext == ".png") {
      IndexedPicture p;
      EXPECT_TRUE(read_indexed_png(name, p)) << name;
    } else if (ext == ".tsv") {
      const std::string text = support::read_file(name);
      ASSERT_FALSE(text.empty()) << name;
      EXPECT_EQ(text.back(), '\n') << name;
      const auto rows = lines_of(text);
      for (const std::string& row : rows) ASSERT_EQ(fields(row), fields(rows[0])) << name << ": " << row;
    } else if (ext == ".wav") {
      EXPECT_NO_THROW(read_wav(name)) << name;
      const WavData w = read_wav(name);
      EXPECT_EQ(44 + 2 * w.samples.size(), fs::file_size(e.path())) << name;
    }
  }
}

// ------------------------------------------------------------ an output that cannot be written

// A directory under the name of one output: it cannot be put in place.
struct InTheWay {
  const char* name;  // the output, under --out
  bool frames;       // run with --frames
};

class OutputInTheWay : public ::testing::TestWithParam<InTheWay> {};

TEST_P(OutputInTheWay, OneLineNamingItStatusOneAndNothingHalfWritten) {
  const InTheWay c = GetParam();
  TempDir dir;
  support::copy_art_file(dir.str());
  const fs::path out = dir.path() / "out";
  fs::create_directories(out / c.name / "not-ours");
  const support::ChildRun r = support::run_child(recorder_args("out", c.frames), in_dir(dir));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "whisker-record: cannot write out/" + std::string(c.name) + ": Is a directory\n");
  EXPECT_TRUE(fs::exists(out / c.name / "not-ours"));
  fs::remove_all(out / c.name);
  expect_all_whole(out);
  if (std::string(c.name) != "show.wav") {
    EXPECT_FALSE(fs::exists(out / "show.wav"));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputInTheWay,
                         ::testing::Values(InTheWay{"trace.tsv", false}, InTheWay{"frames.tsv", true},
                                           InTheWay{"show.wav", false}, InTheWay{"scene-3.png", false},
                                           InTheWay{"frames/000010.png", true}));

// ------------------------------------------------------------ a file size limit

struct SizeLimit {
  const char* bytes;  // the largest file the recorder may write
  const char* fails;  // the output that passes it first
};

class OutputSizeLimit : public ::testing::TestWithParam<SizeLimit> {};

TEST_P(OutputSizeLimit, OneLineNamingItStatusOneAndNothingHalfWritten) {
  const SizeLimit c = GetParam();
  TempDir dir;
  support::copy_art_file(dir.str());
  std::vector<std::string> argv = {"/usr/bin/prlimit", std::string("--fsize=") + c.bytes};
  for (const std::string& a : recorder_args("out", false)) argv.push_back(a);
  const support::ChildRun r = support::run_child(argv, in_dir(dir));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "whisker-record: cannot write out/" + std::string(c.fails) + ": File too large\n");
  EXPECT_FALSE(fs::exists(dir.path() / "out" / c.fails));
  expect_all_whole(dir.path() / "out");
}

// Both the trace (about 350 KB) and the sound (1.9 MB, 96 KB a second of
// the show) are written as the show runs; the sound passes either limit
// first, early in the show or late.
INSTANTIATE_TEST_SUITE_P(Cases, OutputSizeLimit,
                         ::testing::Values(SizeLimit{"100000", "show.wav"}, SizeLimit{"1000000", "show.wav"}));

// ------------------------------------------------------------ a disk that fills up

struct FullDisk {
  const char* size;    // of the file system the recording goes to
  bool frames;
  const char* fails;   // the start of the name of the file that cannot be finished ("": any)
};

class OutputFullDisk : public ::testing::TestWithParam<FullDisk> {};

TEST_P(OutputFullDisk, StopsWithOneLineAndLeavesOnlyWholeFiles) {
  const FullDisk c = GetParam();
  TempDir dir;
  support::copy_art_file(dir.str());
  fs::create_directory(dir.path() / "disk");
  // A small tmpfs in a mount namespace of its own; what the recorder left is
  // copied out before the namespace (and the tmpfs) goes.
  std::string script = "mount -t tmpfs -o size=" + std::string(c.size) + " none disk || exit 77; ";
  for (const std::string& a : recorder_args("disk/o", c.frames)) script += "'" + a + "' ";
  script += "; rc=$?; cp -a disk/o copy; exit $rc";
  const support::ChildRun r = support::run_child({"/usr/bin/unshare", "-rm", "/bin/sh", "-c", script},
                                                 in_dir(dir));
  if (r.status == 77 || (!r.err.empty() && r.err.rfind("unshare:", 0) == 0))
    GTEST_SKIP() << "cannot mount a small file system here: " << r.err;
  EXPECT_EQ(r.status, 1);
  const std::string expected = "whisker-record: cannot write disk/o/" + std::string(c.fails);
  EXPECT_EQ(r.err.rfind(expected, 0), 0u) << r.err;
  EXPECT_NE(r.err.find(": No space left on device\n"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  expect_all_whole(dir.path() / "copy");
  // Nothing says it is complete: no list of frames and no sound.
  EXPECT_FALSE(fs::exists(dir.path() / "copy" / "frames.tsv"));
  EXPECT_FALSE(fs::exists(dir.path() / "copy" / "show.wav"));
}

// The whole recording takes about 2.3 MB (7.3 MB with every frame, in
// tmpfs's 4 KB pages): these fill up early in the show, late in it, and
// with every frame. The trace, the sound and the pictures are written on
// threads of their own while the show goes on, so whichever meets the full
// disk first is named: any of the recorder's files, but one line.
INSTANTIATE_TEST_SUITE_P(Cases, OutputFullDisk,
                         ::testing::Values(FullDisk{"200k", false, ""}, FullDisk{"1000k", false, ""},
                                           FullDisk{"3000k", true, ""}));

// ------------------------------------------------------------ a run killed midway

// Long lines of text: several virtual minutes of scrolling, so the sound
// takes a while to write.
void write_long_art(const fs::path& path) {
  std::ofstream out(path, std::ios::binary);
  const std::string line = std::string(79, 'x') + "\r\n";
  for (int i = 0; i < 60000; ++i) out << line;
}

TEST(OutputKilled, WhileWritingTheSoundLeavesNoFileThatClaimsToBeWhole) {
  TempDir dir;
  write_long_art(dir.path() / "ko-whisk.asc");
  const fs::path out = dir.path() / "out";
  std::vector<std::string> words = recorder_args(out.string(), false);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addchdir_np(&fa, dir.str().c_str());
  posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  // Killed as soon as the sound is being written.
  bool seen = false;
  for (int i = 0; i < guard_s * 1000 && !seen; ++i) {
    seen = fs::exists(out / "show.wav.part");
    if (!seen && waitpid(pid, nullptr, WNOHANG) == pid) break;
    if (!seen) {
      timespec ts{0, 1'000'000};
      nanosleep(&ts, nullptr);
    }
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  ASSERT_TRUE(seen) << "the sound was never being written";
  // The sound and the trace are written as the show goes: neither was whole.
  EXPECT_FALSE(fs::exists(out / "show.wav"));
  EXPECT_FALSE(fs::exists(out / "trace.tsv"));
  // A run into the same directory finishes and leaves no .part behind.
  fs::remove(dir.path() / "ko-whisk.asc");
  support::copy_art_file(dir.str());
  const support::ChildRun r = support::run_child(recorder_args("out", false), in_dir(dir));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(out / "show.wav"));
  expect_all_whole(out);
}

// ------------------------------------------------------------ out of memory

TEST(OutputOutOfMemory, IsNamedAsSuch) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit a small address space";
#else
  TempDir dir;
  support::copy_art_file(dir.str());
  // The libraries alone take most of the address space a run needs, so the
  // limit that lets the program start but not finish is found by halving:
  // below it the loader fails (127), above it the run ends well (0).
  auto run_with = [&](long kb) {
    std::string script = "ulimit -v " + std::to_string(kb) + "; exec";
    for (const std::string& a : recorder_args("out", true)) script += " '" + a + "'";
    return support::run_child({"/bin/sh", "-c", script}, in_dir(dir));
  };
  long low = 8'000, high = 2'000'000;
  ASSERT_EQ(run_with(high).status, 0) << "does not run in 2 GB of address space";
  bool seen = false;
  while (high - low > 100 && !seen) {
    const long mid = (low + high) / 2;
    const support::ChildRun r = run_with(mid);
    if (r.status == 127) {
      low = mid;
    } else if (r.status == 0) {
      high = mid;
    } else {
      seen = true;
      EXPECT_EQ(r.status, 1) << mid << " KB";
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      EXPECT_EQ(r.err.rfind("whisker-record: ", 0), 0u) << r.err;
      EXPECT_NE(r.err.find("out of memory\n"), std::string::npos) << r.err;
      if (fs::exists(dir.path() / "out")) expect_all_whole(dir.path() / "out");
    }
  }
  EXPECT_TRUE(seen) << "no limit between " << low << " and " << high << " KB made it run out";
#endif
}

// ------------------------------------------------------------ standard streams

struct Streams {
  const char* what;
  std::vector<int> closed;  // descriptors left closed
  bool broken;              // standard error a pipe nobody reads
};

class OutputStandardStreams : public ::testing::TestWithParam<Streams> {};

TEST_P(OutputStandardStreams, MessagesNeverLandInAFileNorEndTheRun) {
  const Streams c = GetParam();
  TempDir dir;
  support::copy_art_file(dir.str());
  // The keys run out at the key prompt: a message on standard error, then
  // the files of the four scenes that ran.
  support::ChildOptions o = in_dir(dir);
  o.closed = c.closed;
  o.broken_stderr = c.broken;
  const support::ChildRun r =
      support::run_child({recorder, "--time", "12:34:56.78", "--keys", "", "--out", "out", "--frames"}, o);
  EXPECT_TRUE(r.exited) << "ended by signal " << r.status - 128;
  EXPECT_EQ(r.status, 3);
  const fs::path out = dir.path() / "out";
  for (const char* f : {"trace.tsv", "frames.tsv", "show.wav", "scene-4.png"}) {
    EXPECT_TRUE(fs::exists(out / f)) << f;
    EXPECT_EQ(support::read_file((out / f).string()).find("ran out of keys"), std::string::npos) << f;
  }
  EXPECT_EQ(support::read_file((out / "trace.tsv").string()).rfind("time_ns\t", 0), 0u);
  expect_all_whole(out);
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputStandardStreams,
                         ::testing::Values(Streams{"error closed", {2}, false},
                                           Streams{"all three closed", {0, 1, 2}, false},
                                           Streams{"error a broken pipe", {}, true}));

// ------------------------------------------------------------ sound past what WAV can hold

// Three tones and a pause, written as the recorder writes show.wav.
fs::path write_test_sound(const fs::path& dir, uint64_t riff_limit) {
  Recorder::Options o;
  o.out_dir = dir.string();
  o.wav_riff_limit = riff_limit;
  Recorder host(o);
  host.speaker(0, 440);
  host.speaker(300'000'000, 0);
  host.speaker(500'000'000, 880);
  host.speaker(700'000'000, 0);
  std::string error;
  EXPECT_TRUE(host.finish(1'500'000'000, &error)) << error;
  return dir / "show.wav";
}

// What a real decoder makes of a file: its sample count (ffprobe), or ""
// when the tool is missing.
std::string ffprobe_samples(const fs::path& file) {
  if (access("/usr/bin/ffprobe", X_OK) != 0) return "";
  const std::string cmd = "/usr/bin/ffprobe -v error -select_streams a:0 -count_packets -show_entries "
                          "stream=sample_rate,channels,duration_ts -of csv=p=0 '" + file.string() + "'";
  std::FILE* p = popen(cmd.c_str(), "r");
  std::string text;
  char buf[256];
  while (p && std::fgets(buf, sizeof buf, p)) text += buf;
  if (p) pclose(p);
  return text;
}

std::string sox_samples(const fs::path& file) {
  if (access("/usr/bin/soxi", X_OK) != 0) return "";
  std::FILE* p = popen(("/usr/bin/soxi -s '" + file.string() + "' 2>&1").c_str(), "r");
  std::string text;
  char buf[256];
  while (p && std::fgets(buf, sizeof buf, p)) text += buf;
  if (p) pclose(p);
  return text;
}

TEST(OutputSound, PastTheWavLimitIsRf64WithTheSameSamples) {
  TempDir dir;
  fs::create_directory(dir.path() / "plain");
  fs::create_directory(dir.path() / "rf64");
  const fs::path plain = write_test_sound(dir.path() / "plain", wav_riff_limit);
  // 1.5 s of sound is 144 000 bytes: past a limit of 100 000 it is RF64.
  const fs::path big = write_test_sound(dir.path() / "rf64", 100'000);
  const std::string head = support::read_file(big.string()).substr(0, 16);
  EXPECT_EQ(head.substr(0, 4), "RF64");
  EXPECT_EQ(head.substr(12, 4), "ds64");
  EXPECT_EQ(support::read_file(plain.string()).substr(0, 4), "RIFF");
  const WavData a = read_wav(plain.string()), b = read_wav(big.string());
  EXPECT_EQ(a.samples.size(), 72'000u);
  EXPECT_EQ(a.samples, b.samples);
  EXPECT_EQ(fs::file_size(big), fs::file_size(plain) + 36);  // the ds64 chunk
  const std::string probed = ffprobe_samples(big);
  if (probed.empty()) {
    std::printf("ffprobe missing: RF64 not checked with a real decoder\n");
  } else {
    EXPECT_EQ(probed, ffprobe_samples(plain));
    EXPECT_NE(probed.find("48000,1,72000"), std::string::npos) << probed;
  }
  const std::string soxed = sox_samples(big);
  if (!soxed.empty()) {
    EXPECT_EQ(soxed, "72000\n");
  }
}

}  // namespace
}  // namespace whisker

namespace whisker {
namespace {

// ------------------------------------------------------------ one run per output

// A run that holds its outputs open until told: its interpreter prints a
// dot every 50 ms (never quiet, so never out of keys) until `release` is
// there. Returns its pid once its command runs.
pid_t start_held_run(const TempDir& dir, const std::vector<std::string>& extra) {
  const std::string interpreter = dir / "hold";
  std::ofstream(interpreter) << "#!/bin/sh\ntouch '" << (dir / "running") << "'\nuntil [ -e '" << (dir / "release")
                             << "' ]; do echo .; sleep 0.05; done\n";
  fs::permissions(interpreter, fs::perms::owner_all);
  std::vector<std::string> words = recorder_args("o", false);
  words.insert(words.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = {"COMSPEC=" + interpreter};
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("COMSPEC=", 0) != 0) env.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addchdir_np(&fa, dir.str().c_str());
  posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, (dir / "first.err").c_str(), O_WRONLY | O_CREAT, 0644);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  for (int i = 0; i < guard_s * 100 && !fs::exists(dir / "running"); ++i) {
    timespec ts{0, 10'000'000};
    nanosleep(&ts, nullptr);
  }
  return pid;
}

// A held run still going when its test ends early (a failed ASSERT) is
// ended with it: it would otherwise print its dots for ever.
struct EndedWithTheTest {
  pid_t pid;
  ~EndedWithTheTest() {
    if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

// Two recorders into one --out (or one video file) mixed their files: one
// removed the other's, both wrote the same .part. The second now stops at
// once, naming the first's lock, and the first ends as if alone.
TEST(OutputOneRunPerPlace, ASecondRunStopsAtOnceAndTouchesNothingOfTheFirst) {
  TempDir dir;
  support::copy_art_file(dir.str());
  const bool video = fs::exists(std::string(WHISKER_BINARY_DIR) + "/whisker-record-video");
  std::vector<std::string> first_video;
  if (video) first_video = {"--video", "v.mkv", "--video-height", "120", "--quiet"};
  const pid_t first = start_held_run(dir, first_video);
  ASSERT_GT(first, 0);
  const EndedWithTheTest ending{first};
  ASSERT_TRUE(fs::exists(dir / "running")) << "the first run's command never started";

  struct Second {
    const char* what;
    std::vector<std::string> args;
    std::string says;
  };
  std::vector<Second> seconds = {
      {"the same --out", recorder_args("o", true),
       "whisker-record: another run is recording into o (process " + std::to_string(first) +
           " holds the lock on o)\n"},
      {"the same --out by another name", recorder_args("./o/", false),
       "whisker-record: another run is recording into ./o/ (process " + std::to_string(first) +
           " holds the lock on ./o/)\n"},
  };
  if (video) {
    std::vector<std::string> args = recorder_args("other", false);
    args.insert(args.end(), {"--video", "v.mkv", "--video-height", "120", "--quiet"});
    seconds.push_back({"the same video", args,
                       "whisker-record: cannot write the video v.mkv: another run is writing it (it holds the lock on "
                       "v.mkv.part)\n"});
  }
  for (const Second& s : seconds) {
    SCOPED_TRACE(s.what);
    const support::ChildRun r = support::run_child(s.args, in_dir(dir));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, s.says);
  }
  EXPECT_FALSE(fs::exists(dir / "other/trace.tsv.part")) << "the second run began";

  std::ofstream(dir / "release") << "";
  bool timed_out = false;
  const int status = support::wait_guarded(first, guard_s, timed_out);
  EXPECT_EQ(support::exit_code(status), 0) << support::read_file(dir / "first.err");
  for (const char* name : {"trace.tsv", "show.wav", "scene-1.png", "scene-5.png", "scene-7.png"})
    EXPECT_TRUE(fs::exists(dir.path() / "o" / name)) << name << " is gone";
  expect_all_whole(dir.path() / "o");
  if (video) {
    EXPECT_TRUE(fs::exists(dir / "v.mkv"));
    EXPECT_FALSE(fs::exists(dir / "v.mkv.part"));
  }
  // Its run over, the place is free again.
  const support::ChildRun again = support::run_child(recorder_args("o", false), in_dir(dir));
  EXPECT_EQ(again.status, 0) << again.err;
}

// A GIF is made in memory and written at the end, but its NAME.part is
// taken at the start: two runs into one GIF (each with its own --out) both
// wrote the one file, and the first said 0 over what the second made of
// it. The second now stops at once and leaves the first's file alone.
TEST(OutputOneRunPerPlace, ASecondRunIntoTheSameAnimationStopsAtOnce) {
  TempDir dir;
  support::copy_art_file(dir.str());
  const pid_t first = start_held_run(dir, {"--video", "v.gif", "--quiet"});
  ASSERT_GT(first, 0);
  const EndedWithTheTest ending{first};
  ASSERT_TRUE(fs::exists(dir / "running")) << "the first run's command never started";
  std::vector<std::string> args = recorder_args("other", false);
  args.insert(args.end(), {"--video", "v.gif", "--quiet"});
  const support::ChildRun r = support::run_child(args, in_dir(dir));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "whisker-record: cannot write v.gif: another run is writing it (it holds the lock on v.gif.part)\n");
  EXPECT_TRUE(fs::exists(dir / "v.gif.part")) << "the second run removed the first's file";

  std::ofstream(dir / "release") << "";
  bool timed_out = false;
  const int status = support::wait_guarded(first, guard_s, timed_out);
  EXPECT_EQ(support::exit_code(status), 0) << support::read_file(dir / "first.err");
  EXPECT_FALSE(fs::exists(dir / "v.gif.part"));
  EXPECT_EQ(support::read_file(dir / "v.gif").substr(0, 6), "GIF89a");
}

}  // namespace
}  // namespace whisker
