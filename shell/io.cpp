/*
 * Moves bytes to and from plain descriptors, repeating calls that a signal interrupted. Key
 * reading sits on read_some, whose 0 stands for both end of input and failure, so either one ends
 * the keys.
 */
#include "shell/io.h"

#include <cerrno>
#include <unistd.h>

namespace whisker {

WriteResult write_all(int fd, const void* data, std::size_t size) {
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
    // The call may take less than was offered: if 4 of 10 bytes go out, next moves on by 4 and the
    // loop offers the remaining 6.
    const ssize_t done = ::write(fd, next, size);
    if (done < 0) {
      if (errno == EINTR) continue;
      return WriteResult::reader_gone;
    }
    next += done;
    size -= static_cast<std::size_t>(done);
  }
  return WriteResult::written;
}

WriteResult write_all(int fd, std::string_view text) {
  return write_all(fd, text.data(), text.size());
}

std::size_t read_some(int fd, void* data, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(fd, data, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return 0;
  }
}

namespace {

bool read_byte(int fd, unsigned char& byte) {
  return read_some(fd, &byte, 1) == 1;
}

}  // namespace

KeyKind wait_for_key(int key_fd) {
  unsigned char key = 0;
  if (!read_byte(key_fd, key)) return KeyKind::no_more_keys;
  if (key == 3) return KeyKind::interrupt;
  if (key == 0) {
    // The scan code belongs to this key; if it never comes the key still counts.
    unsigned char scan_code = 0;
    // Left unread, the scan code would be taken for another key at the next wait.
    read_byte(key_fd, scan_code);
  }
  return KeyKind::ordinary;
}

}  // namespace whisker
