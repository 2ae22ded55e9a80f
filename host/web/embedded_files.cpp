/*
 * Serves in-memory files through the FileSystem and ByteSource interfaces, each open giving a
 * reader with its own position. Nothing is copied up front, so the list and its bytes have to
 * outlive the file system and its readers.
 */
#include "host/web/embedded_files.h"

#include <algorithm>
#include <cstring>

namespace whisker {

namespace {

class MemoryFile : public ByteSource {
 public:
  explicit MemoryFile(const EmbeddedFile& file) : file_(file) {}
  std::size_t read(void* data, std::size_t size) override {
    // at_ never passes size, so this cannot wrap; at the end n is 0.
    const std::size_t n = std::min(size, file_.size - at_);
    std::memcpy(data, file_.bytes + at_, n);
    at_ += n;
    return n;
  }

 private:
  const EmbeddedFile& file_;
  std::size_t at_ = 0;
};

bool same_name(const std::string& a, const char* b) {
  const std::size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<ByteSource> EmbeddedFileSystem::open(const std::string& name) {
  for (const EmbeddedFile& f : files_)
    if (same_name(name, f.name)) return std::make_unique<MemoryFile>(f);
  return nullptr;
}

}  // namespace whisker
