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
class DescriptorKeys : public KeySource {
 public:
  explicit DescriptorKeys(int fd) : fd_(fd) {}
  KeyKind wait_for_key() override;

 private:
  int fd_;
};

// Regular files (and whatever else opens for reading, but no directory).
class DescriptorFiles : public FileSystem {
 public:
  std::unique_ptr<ByteSource> open(const std::string& name) override;
};

}  // namespace whisker
