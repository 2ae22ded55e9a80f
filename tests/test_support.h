#pragma once
// What the tests that run programs, keep files or read the trace share:
// temporary directories, whole files, child processes with a hang guard,
// the trace's lines, and a host that hands the trace over line by line as
// it is written.
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/recorder/recorder.h"

namespace whisker::support {

// ---------------------------------------------------------------- files

std::string read_file(const std::string& path);

// The pack's art file, and a copy of it put into `dir` under its own name.
std::string art_file();
void copy_art_file(const std::string& dir);

// A fresh directory under the system's temporary one, its name starting
// with `prefix`; gone with everything in it (unreadable parts too) when the
// object is.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "whisker-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// ---------------------------------------------------------------- child processes

struct ChildOptions {
  std::string dir;                  // its working directory; empty: ours
  std::vector<std::string> unset;   // variable names taken out of our environment
  std::vector<std::string> set;     // "NAME=value", in place of ours
  int guard_s = 0;                  // killed after this many seconds; 0: no guard
  std::vector<int> closed;          // of descriptors 0, 1 and 2, those left closed (err is then empty)
  bool broken_stderr = false;       // standard error a pipe nobody reads (err is then empty)
  std::string out = "/dev/null";    // the file standard output is opened on
  bool broken_stdout = false;       // standard output a pipe nobody reads
};

struct ChildRun {
  bool started = false;
  bool timed_out = false;
  bool exited = false;  // it ended by exiting, not by a signal
  int status = -1;      // its exit status, or 128 + the signal
  std::string err;      // what it wrote to its standard error
};

// Runs argv[0] (a path) with no standard input and its output thrown
// away; its standard error is kept in a file outside `dir`, so that it
// shows in no directory listing the program makes.
ChildRun run_child(const std::vector<std::string>& argv, const ChildOptions& options);

// Waits for `pid`, killing it once `guard_s` seconds (when not 0) have
// passed; the raw wait status. Only a hang guard: nothing is timed.
int wait_guarded(pid_t pid, int guard_s, bool& timed_out);

// Exit status, or 128 + the signal, of a raw wait status.
int exit_code(int wait_status);

// ---------------------------------------------------------------- the recorder's frames

// One row of frames.tsv (index, time_ns, mode, scene, file).
struct FrameRow {
  int index = 0;
  int64_t time_ns = 0;
  int mode = 0, scene = 0;
  std::string file;
};
// Every row after the header of DIR/frames.tsv.
std::vector<FrameRow> frame_rows(const std::filesystem::path& out_dir);

// ---------------------------------------------------------------- the environment

// Sets (or, for nullopt, removes) an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// ---------------------------------------------------------------- the trace

// One line of the trace (time_ns, scene, op, args, result, cursor).
struct TraceLine {
  int64_t time_ns = 0;
  int scene = 0;
  std::string op, args, result, cursor;
};

TraceLine parse_trace_line(std::string_view line);
// Every line after the header; a line of fewer than five fields (one cut
// off by a killed program) is left out.
std::vector<TraceLine> parse_trace(std::string_view text);

// A headless host whose trace goes through a stream that hands every line
// to trace_line() as soon as the services write it, so a test can look at
// the display at the moment a call is traced. The whole text is kept too.
class TraceWatchingHost : public Recorder {
 public:
  explicit TraceWatchingHost(Options options);
  ~TraceWatchingHost() override;
  std::FILE* trace() override { return stream_; }
  const std::string& watched_text() const { return text_; }

 protected:
  virtual void trace_line(std::string_view line) = 0;

 private:
  void take(std::string_view data);
  std::FILE* stream_ = nullptr;
  std::string text_;
  size_t scanned_ = 0;
  bool closing_ = false;
};

}  // namespace whisker::support
