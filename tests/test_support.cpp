/*
 * Runs child programs under a time guard, hands tests temporary directories and environment
 * changes that undo themselves, and reads back what a recording wrote. run_child builds the
 * child's environment and descriptors, spawns it, waits through wait_guarded and turns the wait
 * status into a number with exit_code. Trace text takes one of two paths: parse_trace splits a
 * finished text into TraceLine values, while TraceWatchingHost receives the same kind of text
 * through a custom stream and passes on each line as it is completed.
 */
#include "tests/test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <gtest/gtest.h>

extern char** environ;

namespace fs = std::filesystem;

namespace whisker::support {

// A file that cannot be opened reads as an empty string, so a caller can't tell it from an empty
// file.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string art_file() { return std::string(WHISKER_SOURCE_DIR) + "/pack/ko-whisk.asc"; }

void copy_art_file(const std::string& dir) { fs::copy_file(art_file(), fs::path(dir) / "ko-whisk.asc"); }

TempDir::TempDir(const std::string& prefix) {
  // mkdtemp replaces the X's in place, so the path is only known after the call.
  std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // A test may have taken the permissions away from what it made.
  std::error_code ec;
  // The top directory comes first, since without permissions on it the walk below could not list
  // it. Passing ec keeps these calls from throwing filesystem errors out of a destructor.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  for (const auto& e : fs::recursive_directory_iterator(path_, ec))
    fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

// Follows the shell's convention: a child ended by SIGKILL (9) gives 137.
int exit_code(int wait_status) {
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

// Returns the raw wait status, for exit_code to decode. A guard of zero or less waits without
// limit; otherwise the child is polled every 10 ms.
int wait_guarded(pid_t pid, int guard_s, bool& timed_out) {
  int status = 0;
  timed_out = false;
  if (guard_s <= 0) {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
  }
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  while (waitpid(pid, &status, WNOHANG) != pid) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Only whole seconds are compared, so a guard of 120 fires when the difference reaches 121,
    // which is somewhere between 120 and 121 seconds after the start.
    if (now.tv_sec - start.tv_sec > guard_s) {
      timed_out = true;
      kill(pid, SIGKILL);
      // Reaps the killed child, leaving no zombie and a status that shows how it ended.
      waitpid(pid, &status, 0);
      break;
    }
    timespec ts{0, 10'000'000};
    nanosleep(&ts, nullptr);
  }
  return status;
}

ChildRun run_child(const std::vector<std::string>& argv, const ChildOptions& o) {
  ChildRun r;
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    bool drop = false;
    for (const std::string& u : o.unset)
      if (v.rfind(u + "=", 0) == 0) drop = true;
    // The prefix keeps its "=", so setting COMSPEC=x replaces COMSPEC but leaves a variable such
    // as COMSPEC2 alone. Each entry of set must therefore have the form NAME=value.
    for (const std::string& s : o.set)
      if (v.rfind(s.substr(0, s.find('=') + 1), 0) == 0) drop = true;
    if (!drop) env.push_back(v);
  }
  env.insert(env.end(), o.set.begin(), o.set.end());
  // These pointers lead into the strings of env, which must not change before the spawn.
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> words = argv;
  std::vector<char*> args;
  for (std::string& w : words) args.push_back(w.data());
  args.push_back(nullptr);

  // Standard error goes to a file rather than a pipe, so a child that writes a lot never blocks
  // while the parent is only waiting.
  std::string err_path = (fs::temp_directory_path() / "whisker-child-stderr-XXXXXX").string();
  const int err_fd = mkstemp(err_path.data());
  if (err_fd < 0) {
    ADD_FAILURE() << "mkstemp: " << std::strerror(errno);
    return r;
  }
  close(err_fd);
  int broken[2] = {-1, -1};
  if (o.broken_stderr && pipe2(broken, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return r;
  }
  // With no read end left, the child's writes fail as on a broken pipe.
  if (o.broken_stderr) close(broken[0]);
  int broken_out[2] = {-1, -1};
  if (o.broken_stdout && pipe2(broken_out, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return r;
  }
  if (o.broken_stdout) close(broken_out[0]);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (o.broken_stdout)
    posix_spawn_file_actions_adddup2(&fa, broken_out[1], STDOUT_FILENO);
  else
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, o.out.c_str(), O_WRONLY, 0);
  if (o.broken_stderr)
    posix_spawn_file_actions_adddup2(&fa, broken[1], STDERR_FILENO);
  else
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, err_path.c_str(), O_WRONLY | O_TRUNC, 0);
  // File actions run in the order added, so these closes undo the opens above, and the change of
  // directory afterwards leaves a relative o.out resolved against the parent's directory.
  for (int fd : o.closed) posix_spawn_file_actions_addclose(&fa, fd);
  if (!o.dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, o.dir.c_str());
  // SIGPIPE at its default, as a shell starts a program, whatever this
  // test ignores.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, args[0], &fa, &attr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (o.broken_stderr) close(broken[1]);
  if (o.broken_stdout) close(broken_out[1]);
  // posix_spawn returns the error number itself, hence strerror(rc) and not errno.
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(rc);
    unlink(err_path.c_str());
    return r;
  }
  r.started = true;
  const int status = wait_guarded(pid, o.guard_s, r.timed_out);
  // Tells a child that exited with 137 from one that was killed.
  r.exited = WIFEXITED(status);
  r.status = exit_code(status);
  r.err = read_file(err_path);
  unlink(err_path.c_str());
  return r;
}

namespace {

// Text without leading digits gives 0, and reading stops at the first character that is no digit.
int64_t whole_number(std::string_view s) {
  int64_t v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

// Empty fields are kept: "a\t\tb" gives three. The views point into the caller's text.
std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> f;
  while (true) {
    const size_t tab = line.find('\t');
    f.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) break;
    line.remove_prefix(tab + 1);
  }
  return f;
}

}  // namespace

TraceLine parse_trace_line(std::string_view line) {
  std::vector<std::string_view> f = fields_of(line);
  // Pads a short line with empty fields, so the six reads below stay in range.
  f.resize(6);
  TraceLine t;
  t.time_ns = whole_number(f[0]);
  t.scene = static_cast<int>(whole_number(f[1]));
  t.op = f[2];
  t.args = f[3];
  t.result = f[4];
  t.cursor = f[5];
  return t;
}

std::vector<TraceLine> parse_trace(std::string_view text) {
  std::vector<TraceLine> lines;
  bool header = true;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Skips the first line only.
    if (std::exchange(header, false)) continue;
    if (fields_of(line).size() >= 5) lines.push_back(parse_trace_line(line));
  }
  return lines;
}

TraceWatchingHost::TraceWatchingHost(Options options) : Recorder(std::move(options)) {
  cookie_io_functions_t io{};
  io.write = [](void* self, const char* data, size_t size) -> ssize_t {
    static_cast<TraceWatchingHost*>(self)->take(std::string_view(data, size));
    return static_cast<ssize_t>(size);
  };
  // The stream holds this object's address, so the object must stay where it is while the stream
  // is open.
  stream_ = fopencookie(this, "w", io);
  // Unbuffered, so that every line arrives while its call is being traced.
  if (stream_) std::setvbuf(stream_, nullptr, _IONBF, 0);
}

TraceWatchingHost::~TraceWatchingHost() {
  // Set before fclose, so nothing written while closing reaches trace_line.
  closing_ = true;
  if (stream_) std::fclose(stream_);
}

// Writes may split lines anywhere. After "ab" and then "c\nd", trace_line gets "abc", scanned_ is
// 4 and "d" waits for its newline.
void TraceWatchingHost::take(std::string_view data) {
  if (closing_) return;
  text_ += data;
  size_t end;
  while ((end = text_.find('\n', scanned_)) != std::string::npos) {
    const std::string_view line(text_.data() + scanned_, end - scanned_);
    scanned_ = end + 1;
    trace_line(line);
  }
}

std::vector<FrameRow> frame_rows(const std::filesystem::path& out_dir) {
  std::vector<FrameRow> rows;
  std::ifstream in(out_dir / "frames.tsv");
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    std::istringstream f(line);
    FrameRow r;
    f >> r.index >> r.time_ns >> r.mode >> r.scene >> r.file;
    rows.push_back(r);
  }
  return rows;
}

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
  // Copied before the change, because setenv may invalidate what getenv returned.
  if (const char* old = std::getenv(name)) old_ = old;
  if (value)
    setenv(name, value->c_str(), 1);
  else
    unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (old_)
    setenv(name_, old_->c_str(), 1);
  else
    unsetenv(name_);
}

}  // namespace whisker::support
