#include "host/files/output_file.h"

#include "host/files/output_worker.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>

namespace whisker {

namespace {

std::string part_name(const std::string& path) { return path + ".part"; }

std::string cannot_write(const std::string& path, int err) {
  return "cannot write " + path + ": " + std::strerror(err);
}

bool fail(std::string* error, const std::string& path, int err) {
  if (error) *error = cannot_write(path, err);
  return false;
}

bool write_all(int fd, const void* data, size_t size, int& err) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = n < 0 ? errno : EIO;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

int open_part(const std::string& path) {
  // Read as well: the sound's samples are moved along in place when its
  // header turns out longer (RF64).
  return ::open(part_name(path).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

// The finished NAME.part becomes NAME.
bool put_in_place(const std::string& path, int& err) {
  if (::rename(part_name(path).c_str(), path.c_str()) != 0) {
    err = errno;
    return false;
  }
  return true;
}

// The process holding a flock on the file `st` describes, from
// /proc/locks ("1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"); 0 when
// none is found.
long lock_holder(const struct stat& st) {
  std::ifstream locks("/proc/locks");
  char device[64];
  std::snprintf(device, sizeof device, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  for (std::string line; std::getline(locks, line);) {
    std::istringstream words(line);
    std::string number, kind, mode, access, where;
    long pid = 0;
    if (words >> number >> kind && kind == "->") words >> kind;  // a waiter's line
    if (!(words >> mode >> access >> pid >> where)) continue;
    if (kind == "FLOCK" && where == device) return pid;
  }
  return 0;
}

}  // namespace

int open_locked_part(const std::string& part) {
  for (int tries = 0; tries < 100; ++tries) {
    const int fd = ::open(part.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int e = errno;
      ::close(fd);
      errno = e;
      return -1;
    }
    // The run we waited out may have renamed its finished file away from
    // this name just now: the lock is only ours on the file the name holds.
    struct stat mine {}, named {};
    if (fstat(fd, &mine) == 0 && stat(part.c_str(), &named) == 0 && mine.st_ino == named.st_ino &&
        mine.st_dev == named.st_dev) {
      if (ftruncate(fd, 0) == 0) return fd;
      const int e = errno;
      ::close(fd);
      errno = e;
      return -1;
    }
    ::close(fd);
  }
  errno = EAGAIN;
  return -1;
}

bool lock_output_directory(const std::string& dir, std::string* error) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = "cannot lock " + dir + ": " + std::strerror(errno);
    return false;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;  // held for the rest of the run
  const int why = errno;
  struct stat st {};
  const long holder = why == EWOULDBLOCK && fstat(fd, &st) == 0 ? lock_holder(st) : 0;
  ::close(fd);
  if (!error) return false;
  if (why != EWOULDBLOCK)
    *error = "cannot lock " + dir + ": " + std::strerror(why);
  else
    *error = "another run is recording into " + dir + " (" +
             (holder > 0 ? "process " + std::to_string(holder) + " holds" : "it holds") + " the lock on " + dir + ")";
  return false;
}

bool write_file_over(const std::string& path, const void* data, size_t size, std::string* error) {
  const int fd = open_part(path);
  if (fd < 0) return fail(error, path, errno);
  int err = 0;
  const bool written = write_all(fd, data, size, err);
  if (::close(fd) != 0 && written) err = errno;
  if (err == 0 && put_in_place(path, err)) return true;
  ::unlink(part_name(path).c_str());
  return fail(error, path, err);
}

OutputFile::~OutputFile() { abandon(); }

bool OutputFile::open(const std::string& path, OutputWorker* worker) {
  abandon();
  path_ = path;
  err_ = 0;
  worker_ = worker;
  locked_out_ = false;
  fd_ = open_part(path);
  if (fd_ < 0) {
    err_ = errno;
    return false;
  }
  return open_stream();
}

bool OutputFile::open_locked(const std::string& path) {
  abandon();
  path_ = path;
  err_ = 0;
  worker_ = nullptr;
  locked_out_ = false;
  fd_ = open_locked_part(part_name(path));
  if (fd_ < 0) {
    err_ = errno;
    // Another run's file: neither cut nor removed.
    locked_out_ = err_ == EWOULDBLOCK;
    return false;
  }
  return open_stream();
}

bool OutputFile::open_stream() {
  // Through our own write, so the reason of a failed buffered write is kept
  // (a FILE only remembers that something failed).
  stream_ = fopencookie(this, "w", {nullptr, &OutputFile::cookie_write, nullptr, nullptr});
  if (!stream_) {
    err_ = errno;
    ::close(fd_);
    fd_ = -1;
    ::unlink(part_name(path_).c_str());
    return false;
  }
  // Handed to the worker a large piece at a time: each is a copy and a job.
  if (worker_) {
    constexpr size_t piece = 256 * 1024;
    if (!buffer_) buffer_.reset(new (std::nothrow) char[piece]);
    if (buffer_) std::setvbuf(stream_, buffer_.get(), _IOFBF, piece);
  }
  return true;
}

void OutputFile::keep_error(int err) {
  int none = 0;
  err_.compare_exchange_strong(none, err, std::memory_order_acq_rel);
}

ssize_t OutputFile::cookie_write(void* self, const char* data, size_t size) {
  auto* f = static_cast<OutputFile*>(self);
  if (f->worker_ && f->err_.load(std::memory_order_acquire) == 0) {
    try {
      f->worker_->post([f, fd = f->fd_, bytes = std::string(data, size)] {
        int err = 0;
        if (f->err_.load(std::memory_order_acquire) == 0 && !write_all(fd, bytes.data(), bytes.size(), err))
          f->keep_error(err);
      });
      return static_cast<ssize_t>(size);
    } catch (const std::bad_alloc&) {
      f->keep_error(ENOMEM);
    }
  }
  int err = 0;
  if (f->err_ == 0 && write_all(f->fd_, data, size, err)) return static_cast<ssize_t>(size);
  if (f->err_ == 0) f->keep_error(err);
  errno = f->err_;
  return 0;
}

bool OutputFile::write(const void* data, size_t size) {
  if (!stream_) return false;
  if (size > 0 && std::fwrite(data, 1, size, stream_) != size && err_ == 0) keep_error(errno ? errno : EIO);
  return err_ == 0;
}

std::string OutputFile::error() const {
  if (locked_out_) return "cannot write " + path_ + ": another run is writing it (it holds the lock on " + part_name(path_) + ")";
  return err_ ? cannot_write(path_, err_) : std::string();
}

bool OutputFile::close_stream() {
  if (!stream_) return err_ == 0;
  if (std::fflush(stream_) != 0 && err_ == 0) keep_error(errno ? errno : EIO);
  if (std::ferror(stream_) && err_ == 0) keep_error(EIO);
  std::fclose(stream_);  // the cookie has no close of its own: nothing left to fail
  stream_ = nullptr;
  // What the worker still has to write goes before the close.
  if (worker_) worker_->drain();
  if (::close(fd_) != 0 && err_ == 0) keep_error(errno);
  fd_ = -1;
  return err_ == 0;
}

bool OutputFile::commit() {
  if (!stream_) return false;
  int err = 0;
  if (close_stream() && put_in_place(path_, err)) return true;
  if (err_ == 0) keep_error(err);
  ::unlink(part_name(path_).c_str());
  return false;
}

void OutputFile::abandon() {
  if (!stream_) return;
  close_stream();
  ::unlink(part_name(path_).c_str());
}

}  // namespace whisker
