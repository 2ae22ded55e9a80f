#pragma once
// The recorder's output files. Each is written as NAME.part and renamed to
// NAME once the whole of it is written and closed, so a file under its final
// name is always whole: a run killed or a disk filled midway leaves at most
// a .part. The recorder removes its older files before it begins rather
// than rename over them: ext4 flushes a file renamed over another (as it
// does one cut to nothing and written again) to disk at once, which made a
// rerun into the same directory slower than a first run.
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

namespace whisker {

class OutputWorker;

// One run per output directory: an exclusive lock on DIR itself, held until
// the process ends (the descriptor is not inherited by commands). False
// with one line in `error` when it cannot be taken, naming the lock and the
// run that holds it: a second run into the same place stops at once and
// touches nothing of the first's.
bool lock_output_directory(const std::string& dir, std::string* error);

// Opens PATH.part for reading and writing, locked against a second run
// writing it (which would mix two runs into one file): -1 with errno,
// EWOULDBLOCK when another run holds it. Nothing is cut before the lock is
// ours; it is held until the descriptor is closed.
int open_locked_part(const std::string& part);

// Writes `size` bytes as the whole of `path`; false with "cannot write
// PATH: reason" in `error`.
bool write_file_over(const std::string& path, const void* data, size_t size, std::string* error);

// One output written through a buffered stream. The first failure of any
// write, flush or close is kept with its reason; the file is only renamed
// into place by commit() when there was none.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // a file never committed is abandoned
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // false: error() says why. With a worker, the stream's bytes are written
  // to the file on its thread, in large pieces, in order.
  bool open(const std::string& path, OutputWorker* worker = nullptr);
  // Without a worker, with NAME.part locked for as long as it is open (see
  // open_locked_part): a second run into the same file fails here, naming
  // the lock, and leaves the first run's file alone.
  bool open_locked(const std::string& path);
  bool is_open() const { return stream_ != nullptr; }
  std::FILE* stream() const { return stream_; }
  bool write(const void* data, size_t size);
  bool failed() const { return err_.load(std::memory_order_acquire) != 0; }
  // "cannot write PATH: reason", once something failed.
  std::string error() const;
  // Flushes, closes and renames NAME.part to NAME; false: error() says why.
  bool commit();
  // Closes and removes NAME.part: what it holds is not the whole output.
  void abandon();
  // For a file written at offsets of its own (the sound's header goes in
  // last): its descriptor, and a failure of such a write to keep.
  int descriptor() const { return fd_; }
  void keep_failure(int err) { keep_error(err); }

 private:
  static ssize_t cookie_write(void* self, const char* data, size_t size);
  bool open_stream();
  bool close_stream();
  void keep_error(int err);

  std::string path_;
  std::FILE* stream_ = nullptr;
  // The stream's buffer when a worker writes: glibc's setvbuf ignores the
  // size asked for unless it is given the buffer too (it then keeps its
  // own 8 KB, which made each 8 KB of the trace a job and a wake-up).
  std::unique_ptr<char[]> buffer_;
  int fd_ = -1;
  OutputWorker* worker_ = nullptr;
  std::atomic<int> err_{0};  // errno of the first failure
  bool locked_out_ = false;  // NAME.part is another run's
};

}  // namespace whisker
