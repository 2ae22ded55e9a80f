/*
 * The first pack_dir() call builds the one ScratchDir, which a function-local static keeps until
 * exit. InPackDir saves the process's working directory, enters the scratch one and returns on
 * destruction.
 */
#include "bench/bench_dir.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace whisker::bench {

namespace {

struct ScratchDir {
  std::string path;
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "whisker-bench-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so pattern is the real path only
    // afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch directory");
    path = pattern;
    std::filesystem::copy_file(std::filesystem::path(WHISKER_SOURCE_DIR) / "pack" / "ko-whisk.asc",
                               std::filesystem::path(path) / "ko-whisk.asc");
  }
  ~ScratchDir() {
    // With an error_code, a failed removal does not throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

const std::string& pack_dir() {
  static const ScratchDir dir;
  return dir.path;
}

InPackDir::InPackDir() {
  char buf[4096];
  previous_ = getcwd(buf, sizeof buf) ? buf : "/";
  if (chdir(pack_dir().c_str()) != 0) throw std::runtime_error("cannot enter " + pack_dir());
}

InPackDir::~InPackDir() {
  if (chdir(previous_.c_str()) != 0) std::perror(previous_.c_str());
}

}  // namespace whisker::bench
