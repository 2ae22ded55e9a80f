#pragma once
// The byte streams the interpreter works on. whisker-cmd binds them to its
// descriptors and the file system; the in-process runner binds them to the
// show's console and keyboard. The commands see nothing else of the machine.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace whisker {

enum class WriteResult { written, reader_gone };

// Where a command's bytes go: the next stage of a pipe, or the screen.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Every byte, or reader_gone when nobody reads any more (the stage then
  // simply stops: that is no error the user needs to see).
  virtual WriteResult write(const void* data, std::size_t size) = 0;
  WriteResult write(std::string_view text) { return write(text.data(), text.size()); }
};

// Where a command's input comes from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `size` bytes, waiting for at least one; 0 at the end of the input
  // or on a read failure.
  virtual std::size_t read(void* data, std::size_t size) = 0;
};

enum class KeyKind { ordinary, interrupt, no_more_keys };

// The keyboard, as "more" waits on it between pages.
class KeySource {
 public:
  virtual ~KeySource() = default;
  // Waits for one key press, with `prompt` shown on the screen (what of
  // more_prompt fits). A key without a character code (code 0 and a scan
  // code) is one key.
  virtual KeyKind wait_for_key(std::string_view prompt) = 0;
};

// The files "type" may open.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // The named file to read, or nullptr when there is none to show (missing,
  // unreadable, a directory).
  virtual std::unique_ptr<ByteSource> open(const std::string& name) = 0;
};

}  // namespace whisker
