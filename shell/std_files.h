#pragma once
// Files for "type" through the standard library alone, for hosts without a
// POSIX file system (the browser's is emscripten's).
#include <string>

#include "shell/streams.h"

namespace whisker {

class StdFileSystem : public FileSystem {
 public:
  // Relative names are taken from `directory` ("": the current one).
  explicit StdFileSystem(std::string directory = "") : directory_(std::move(directory)) {}
  std::unique_ptr<ByteSource> open(const std::string& name) override;

 private:
  std::string directory_;
};

}  // namespace whisker
