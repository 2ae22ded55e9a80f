/*
 * Opens files through the C++ standard library and hands each out as a source that closes it when
 * destroyed.
 */
#include "shell/std_files.h"

#include <cstdio>
#include <filesystem>

namespace whisker {

namespace {

class StdFile : public ByteSource {
 public:
  explicit StdFile(std::FILE* file) : file_(file) {}
  ~StdFile() override { std::fclose(file_); }
  StdFile(const StdFile&) = delete;
  StdFile& operator=(const StdFile&) = delete;
  std::size_t read(void* data, std::size_t size) override { return std::fread(data, 1, size, file_); }

 private:
  std::FILE* file_;
};

}  // namespace

std::unique_ptr<ByteSource> StdFileSystem::open(const std::string& given) {
  const std::string name = directory_.empty() || given.empty() || given[0] == '/' ? given : directory_ + "/" + given;
  std::error_code ignored;
  // fopen may succeed on a directory, so that is ruled out first. With an error code the test does
  // not throw; a missing name gives false and fails at fopen.
  if (std::filesystem::is_directory(name, ignored)) return nullptr;
  std::FILE* file = std::fopen(name.c_str(), "rb");
  if (!file) return nullptr;
  return std::make_unique<StdFile>(file);
}

}  // namespace whisker
