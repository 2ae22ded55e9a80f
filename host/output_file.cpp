/*
 * Puts new content over whatever stands at a path without emptying it first: the bytes go in from
 * the start, and only afterwards is the tail of a longer old file cut off. One function does this
 * in a single call for a block in memory; the other two do it around a stdio stream and belong
 * together, since the old tail stays until the closing one runs.
 */
#include "host/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace whisker {

namespace {

bool fail(std::string* error, const std::string& path, int err) {
  if (error) *error = path + ": " + std::strerror(err);
  return false;
}

// Cuts off the rest of an older, longer file; never cuts to nothing first.
bool cut_at(int fd, off_t size) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  return st.st_size <= size || ftruncate(fd, size) == 0;
}

}  // namespace

bool write_file_over(const std::string& path, const void* data, size_t size, std::string* error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return fail(error, path, errno);
  const auto* p = static_cast<const unsigned char*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = n < 0 ? errno : EIO;
      ::close(fd);
      return fail(error, path, err);
    }
    done += static_cast<size_t>(n);
  }
  if (!cut_at(fd, static_cast<off_t>(size))) {
    const int err = errno;
    ::close(fd);
    return fail(error, path, err);
  }
  if (::close(fd) != 0) return fail(error, path, errno);
  return true;
}

std::FILE* open_file_over(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  // Unlike fopen, fdopen does not truncate for "w".
  std::FILE* f = fdopen(fd, "w");
  if (!f) {
    const int err = errno;
    ::close(fd);
    errno = err;
  }
  return f;
}

bool close_file_over(std::FILE* file, const std::string& path, std::string* error) {
  if (!file) return true;
  bool ok = std::fflush(file) == 0;
  int err = errno;
  if (ok) {
    // The position becomes the length: 300 bytes written over 1000 leave ftello at 300, and the
    // last 700 go.
    const off_t end = ftello(file);
    ok = end >= 0 && cut_at(fileno(file), end);
    err = errno;
  }
  // Closed even after a failure, but the first error is the one reported.
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    err = errno;
  }
  return ok || fail(error, path, err);
}

}  // namespace whisker
