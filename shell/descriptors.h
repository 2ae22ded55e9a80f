#pragma once
// whisker-cmd's streams: its standard input, output and files as plain
// descriptors. No stdio buffering, so a stage's output reaches the console
// as soon as it is written and a vanished reader is seen at once.
#include "shell/streams.h"

namespace whisker {

class DescriptorSource : public ByteSource {
 public:
  explicit DescriptorSource(int fd) : fd_(fd) {}
  std::size_t read(void* data, std::size_t size) override;

 private:
  int fd_;
};

// Writes every byte, going on after interruptions and short writes; any
// failure (EPIPE above all) is a reader gone.
class DescriptorSink : public ByteSink {
 public:
  explicit DescriptorSink(int fd) : fd_(fd) {}
  using ByteSink::write;
  WriteResult write(const void* data, std::size_t size) override;

 private:
  int fd_;
};

// Keys arrive as bytes: a key without a character code as a zero byte and
// its scan code, both taken, so one key press is one key; byte 3 (Ctrl+C)
// is an interrupt; the end of the input means no more keys can come.
// With an announcing descriptor, one byte is written to it just before each
// wait, after everything printed so far: the host then knows exactly when a
// key is wanted instead of guessing from a quiet output.
class DescriptorKeys : public KeySource {
 public:
  explicit DescriptorKeys(int fd, int announce_fd = -1) : fd_(fd), announce_fd_(announce_fd) {}
  KeyKind wait_for_key(std::string_view prompt) override;

 private:
  int fd_;
  int announce_fd_;
};

// The environment variable that names the announcing descriptor, and its
// value read: the descriptor, or -1 when there is none (unset, not a number
// above 2, or not open).
inline constexpr const char* key_wait_variable = "WHISKER_KEY_WAIT_FD";
int key_wait_descriptor(const char* value);

// Regular files (and whatever else opens for reading, but no directory).
class DescriptorFiles : public FileSystem {
 public:
  std::unique_ptr<ByteSource> open(const std::string& name) override;
};

}  // namespace whisker
