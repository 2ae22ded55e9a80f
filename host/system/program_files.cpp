#include "host/system/program_files.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/system/standard_streams.h"

namespace whisker {

namespace {

namespace fs = std::filesystem;

// The install layout, from bin/ to the program's own directories (set by the
// build to match its install rules).
#ifndef WHISKER_BIN_TO_DATA
#define WHISKER_BIN_TO_DATA "../share/whisker20"
#endif
#ifndef WHISKER_BIN_TO_LIB
#define WHISKER_BIN_TO_LIB "../lib/whisker20"
#endif
#ifndef WHISKER_LIB_DIR
#define WHISKER_LIB_DIR "lib/whisker20"
#endif
#ifndef WHISKER_LIB_TO_DATA
#define WHISKER_LIB_TO_DATA "../../share/whisker20"
#endif

std::string tidy(const std::string& path) {
  std::error_code ec;
  const fs::path real = fs::weakly_canonical(path, ec);
  return ec ? fs::path(path).lexically_normal().string() : real.string();
}

bool same_directory(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// "a", "a or b", "a, b or c".
std::string listed(const std::vector<std::string>& items) {
  std::string s;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) s += i + 1 == items.size() ? " or " : ", ";
    s += items[i];
  }
  return s;
}

}  // namespace

bool is_source_pack_directory(const std::string& dir) {
  const std::string source = source_tree_of(program_directory());
  return !source.empty() && same_directory(dir, source + "/pack");
}

std::string source_tree_of(const std::string& program_dir) {
  std::ifstream marker(program_dir + "/" + source_tree_marker_name);
  std::string source;
  if (!marker || !std::getline(marker, source) || source.empty() || source[0] != '/') return "";
  return source;
}

std::string program_directory() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string path(buf, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

ProgramFilePlaces program_file_places(const std::string& program_dir) {
  ProgramFilePlaces p;
  // The build tree has no share/ of its own: the art is the source's.
  const std::string source = source_tree_of(program_dir);
  if (!source.empty()) {
    p.art_dirs.push_back(tidy(source + "/pack"));
    p.interpreter_dirs.push_back(tidy(program_dir));
    return p;
  }
  // A helper of ours in lib/whisker20 (the recorder's video helper) finds
  // the same files as the programs in bin/ do.
  const std::string here = tidy(program_dir);
  const std::string lib_tail = "/" WHISKER_LIB_DIR;
  if (here.size() > lib_tail.size() && here.compare(here.size() - lib_tail.size(), lib_tail.size(), lib_tail) == 0) {
    p.art_dirs.push_back(tidy(here + "/" WHISKER_LIB_TO_DATA));
    p.interpreter_dirs.push_back(here);
    return p;
  }
  p.art_dirs.push_back(tidy(program_dir + "/" WHISKER_BIN_TO_DATA));
  p.interpreter_dirs.push_back(tidy(program_dir));
  p.interpreter_dirs.push_back(tidy(program_dir + "/" WHISKER_BIN_TO_LIB));
  return p;
}

ArtPlace find_art(const ProgramFilePlaces& places) {
  ArtPlace a;
  struct stat st {};
  auto readable_file = [&](const std::string& path) {
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), R_OK) == 0;
  };
  if (lstat(art_file_name, &st) == 0) {
    if (!readable_file(art_file_name))
      a.problem = std::string(art_file_name) + " in . is not a readable file";
    return a;
  }
  for (const std::string& dir : places.art_dirs) {
    const std::string path = dir + "/" + art_file_name;
    if (lstat(path.c_str(), &st) != 0) continue;
    a.directory = dir;
    if (!readable_file(path)) a.problem = path + " is not a readable file";
    return a;
  }
  std::vector<std::string> looked{"."};
  looked.insert(looked.end(), places.art_dirs.begin(), places.art_dirs.end());
  a.problem = std::string(art_file_name) + " not found in " + listed(looked);
  return a;
}

std::string find_bundled_interpreter(const ProgramFilePlaces& places) {
  return find_helper_program(places, bundled_interpreter_name);
}

std::string find_helper_program(const ProgramFilePlaces& places, const char* name) {
  for (const std::string& dir : places.interpreter_dirs) {
    const std::string path = dir + "/" + name;
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

namespace {

// The stand-in's paths for a signal handler, which may only make plain
// system calls. One stand-in per process.
char stand_in_link[4096];
char stand_in_dir[4096];
constexpr size_t stand_in_signal_count = std::size(terminating_signals);
struct sigaction before_stand_in[stand_in_signal_count];  // in the order of terminating_signals

void remove_stand_in(int sig) {
  remove_art_stand_in_now();
  // Then whatever the signal did before: end the running command and the
  // program, or tell the window to close (which ends the program normally).
  for (size_t i = 0; i < stand_in_signal_count; ++i) {
    if (terminating_signals[i] != sig) continue;
    const struct sigaction& old = before_stand_in[i];
    if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN) {
      old.sa_handler(sig);
      return;
    }
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

// Killed (timeout, Ctrl+C or Ctrl+\ in the terminal, the terminal closed,
// a CPU limit), the program still takes its private directory with it.
// Signals the program ignores stay ignored.
void remove_stand_in_on_signals(const std::string& link, const std::string& dir) {
  if (link.size() >= sizeof stand_in_link || dir.size() >= sizeof stand_in_dir) return;
  std::memcpy(stand_in_link, link.c_str(), link.size() + 1);
  std::memcpy(stand_in_dir, dir.c_str(), dir.size() + 1);
  for (size_t i = 0; i < stand_in_signal_count; ++i) {
    struct sigaction& old = before_stand_in[i];
    if (sigaction(terminating_signals[i], nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    if (old.sa_flags & SA_SIGINFO) continue;  // not ours to wrap
    struct sigaction sa {};
    sa.sa_handler = remove_stand_in;
    sa.sa_mask = old.sa_mask;
    sigaction(terminating_signals[i], &sa, nullptr);
  }
}

}  // namespace

void remove_art_stand_in_now() {
  if (!stand_in_dir[0]) return;
  unlink(stand_in_link);
  rmdir(stand_in_dir);
}

ArtStandIn::~ArtStandIn() {
  if (made_.empty()) return;
  unlink((made_ + "/" + art_file_name).c_str());
  rmdir(made_.c_str());
}

bool ArtStandIn::make(const std::string& file, std::string& error) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(file, ec);
  if (ec) {
    error = file + ": " + ec.message();
    return false;
  }
  if (absolute.filename() == art_file_name) {
    directory_ = absolute.parent_path().string();
    return true;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/whisker-art-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    error = pattern + ": " + std::strerror(errno);
    return false;
  }
  made_ = pattern;
  const std::string link = made_ + "/" + art_file_name;
  if (symlink(absolute.c_str(), link.c_str()) != 0) {
    error = made_ + ": " + std::strerror(errno);
    return false;
  }
  remove_stand_in_on_signals(link, made_);
  directory_ = made_;
  return true;
}

std::string missing_interpreter_problem(const ProgramFilePlaces& places) {
  return std::string(bundled_interpreter_name) + " not found in " + listed(places.interpreter_dirs);
}

}  // namespace whisker
