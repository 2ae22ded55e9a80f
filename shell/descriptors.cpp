/*
 * Carries the interpreter's bytes straight over POSIX descriptors, with no buffer in between.
 * Reads that a signal interrupts are retried, and any other read error looks like the end of
 * input. Key waits use the same read and sink, announcing first if asked to. Only files opened by
 * name are closed here.
 */
#include "shell/descriptors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "services/keyboard.h"

namespace whisker {

namespace {

// Takes a single byte, so keys typed ahead stay in the descriptor for the next wait.
bool read_byte(int fd, unsigned char& byte) {
  DescriptorSource source(fd);
  return source.read(&byte, 1) == 1;
}

// Owns its descriptor, which the base class only borrows; a copy would close the same number
// twice.
class OpenFile : public DescriptorSource {
 public:
  explicit OpenFile(int fd) : DescriptorSource(fd), fd_(fd) {}
  ~OpenFile() override { ::close(fd_); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

 private:
  int fd_;
};

}  // namespace

std::size_t DescriptorSource::read(void* data, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(fd_, data, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return 0;
  }
}

WriteResult DescriptorSink::write(const void* data, std::size_t size) {
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t done = ::write(fd_, next, size);
    if (done < 0) {
      if (errno == EINTR) continue;
      return WriteResult::reader_gone;
    }
    next += done;
    size -= static_cast<std::size_t>(done);
  }
  return WriteResult::written;
}

int key_wait_descriptor(const char* value) {
  if (!value || !*value) return -1;
  long fd = 0;
  for (const char* p = value; *p; ++p) {
    // Checked before each multiplication, so fd cannot overflow: "1000000" passes here with fd at
    // 100000, becomes 1000000, and the range check after the loop refuses it.
    if (*p < '0' || *p > '9' || fd > 100000) return -1;
    fd = fd * 10 + (*p - '0');
  }
  // Not one of the standard three, and open.
  if (fd < 3 || fd > 100000 || ::fcntl(static_cast<int>(fd), F_GETFD) < 0) return -1;
  return static_cast<int>(fd);
}

KeyKind DescriptorKeys::wait_for_key(std::string_view) {
  if (announce_fd_ >= 0) {
    const unsigned char wanted = 1;
    DescriptorSink announce(announce_fd_);
    // Nobody listening any more: keys come as before, only unannounced.
    if (announce.write(&wanted, 1) == WriteResult::reader_gone) announce_fd_ = -1;
  }
  unsigned char key = 0;
  if (!read_byte(fd_, key)) return KeyKind::no_more_keys;
  if (key == key_code::ctrl_c) return KeyKind::interrupt;
  if (key == 0) {
    // The scan code belongs to this key; if it never comes the key still counts.
    unsigned char scan_code = 0;
    read_byte(fd_, scan_code);
  }
  return KeyKind::ordinary;
}

std::unique_ptr<ByteSource> DescriptorFiles::open(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  // A directory opens read-only without error, so only its mode tells it from a file.
  if (fd < 0 || ::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    if (fd >= 0) ::close(fd);
    return nullptr;
  }
  return std::make_unique<OpenFile>(fd);
}

}  // namespace whisker
