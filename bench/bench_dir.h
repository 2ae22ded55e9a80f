#pragma once
// A scratch directory holding the pack's art file, where the show's
// commands find it, shared by the benchmarks of one run and removed at exit.
#include <string>

namespace whisker::bench {

// The directory (made on first use).
const std::string& pack_dir();

// Runs inside pack_dir() while it lives, as the show runs inside the pack.
class InPackDir {
 public:
  InPackDir();
  ~InPackDir();
  InPackDir(const InPackDir&) = delete;
  InPackDir& operator=(const InPackDir&) = delete;

 private:
  std::string previous_;
};

}  // namespace whisker::bench
