#pragma once
// Plain descriptor I/O for the interpreter: no stdio buffering, so a stage's
// output reaches the console as soon as it is written and a full pipe or a
// vanished reader is seen at once.
#include <cstddef>
#include <string_view>

namespace whisker {

enum class WriteResult { written, reader_gone };

// Writes every byte, going on after interruptions and short writes. A reader
// that has gone away (EPIPE, or any other write failure) is not an error the
// user needs to see: the stage simply stops.
WriteResult write_all(int fd, const void* data, std::size_t size);
WriteResult write_all(int fd, std::string_view text);

// Reads up to `size` bytes; 0 at end of input or on a read failure.
std::size_t read_some(int fd, void* data, std::size_t size);

enum class KeyKind { ordinary, interrupt, no_more_keys };

// Waits for one key on the key channel. A key without a character code
// arrives as a zero byte followed by its scan code; both bytes are taken, so
// one key press is one key.
KeyKind wait_for_key(int key_fd);

}  // namespace whisker
