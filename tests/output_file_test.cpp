// The recorder's output files on their own: whatever way a write fails,
// neither NAME nor NAME.part is left, and the error names NAME and the
// reason; a write that succeeds leaves NAME alone.
#include "host/files/output_file.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <algorithm>
#include <optional>
#include <string>

#include "tests/test_support.h"

namespace whisker {
namespace {

namespace fs = std::filesystem;

// Files larger than `bytes` cannot be written while it lives (EFBIG, as a
// full disk gives ENOSPC), and the signal that would end us is ignored.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &before_);
    rlimit r = before_;
    r.rlim_cur = bytes;
    old_handler_ = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &r);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &before_);
    signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit before_{};
  sighandler_t old_handler_{};
};

struct WriteCase {
  const char* name;
  size_t bytes;  // written
  rlim_t limit;  // the largest file; 0: none
  bool in_the_way = false;  // a directory (not empty) named NAME
  const char* reason = "";  // "" when it succeeds
  // How it is written: write_file_over, or an OutputFile committed or
  // given up.
  enum { over, committed, abandoned } how = over;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class OutputFileWrites : public ::testing::TestWithParam<WriteCase> {};

TEST_P(OutputFileWrites, LeaveTheWholeFileOrNothing) {
  const WriteCase c = GetParam();
  support::TempDir dir("whisker-output-file");
  const std::string path = dir / "out.bin";
  if (c.in_the_way) {
    fs::create_directories(fs::path(path) / "inside");
  }
  const std::string bytes(c.bytes, 'x');
  bool ok = false;
  std::string error;
  {
    std::optional<FileSizeLimit> limit;
    if (c.limit) limit.emplace(c.limit);
    if (c.how == WriteCase::over) {
      ok = write_file_over(path, bytes.data(), bytes.size(), &error);
    } else {
      OutputFile f;
      ASSERT_TRUE(f.open(path));
      // In pieces, as the trace is written.
      for (size_t at = 0; at < bytes.size(); at += 1000) f.write(bytes.data() + at, std::min<size_t>(1000, bytes.size() - at));
      if (c.how == WriteCase::committed) {
        ok = f.commit();
        error = f.error();
      }
    }
  }
  EXPECT_FALSE(fs::exists(path + ".part")) << "NAME.part left behind";
  const bool should_succeed = !*c.reason && c.how != WriteCase::abandoned;
  EXPECT_EQ(ok, should_succeed);
  if (should_succeed) {
    EXPECT_EQ(error, "");
    EXPECT_EQ(support::read_file(path), bytes);
  } else if (c.how == WriteCase::abandoned) {
    EXPECT_FALSE(fs::exists(path));
  } else {
    EXPECT_EQ(error, "cannot write " + path + ": " + c.reason);
    // A directory in the way stays as it was; nothing else is there.
    EXPECT_EQ(fs::is_directory(path), c.in_the_way);
    EXPECT_EQ(fs::exists(path), c.in_the_way);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputFileWrites,
    ::testing::Values(
        WriteCase{"whole", 100000, 0},
        WriteCase{"too_large", 100000, 4096, false, "File too large"},
        WriteCase{"in_the_way", 100, 0, true, "Is a directory"},
        WriteCase{"stream_whole", 100000, 0, false, "", WriteCase::committed},
        WriteCase{"stream_too_large", 100000, 4096, false, "File too large", WriteCase::committed},
        // Smaller than the stream's buffer: the failure comes at the flush.
        WriteCase{"stream_too_large_at_the_flush", 3000, 2048, false, "File too large", WriteCase::committed},
        WriteCase{"stream_in_the_way", 100, 0, true, "Is a directory", WriteCase::committed},
        WriteCase{"stream_given_up", 100000, 0, false, "", WriteCase::abandoned}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace whisker
