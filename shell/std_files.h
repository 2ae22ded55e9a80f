#pragma once
// Files for "type" through the standard library alone, for hosts without a
// POSIX file system (the browser's is emscripten's).
#include "shell/streams.h"

namespace whisker {

class StdFileSystem : public FileSystem {
 public:
  std::unique_ptr<ByteSource> open(const std::string& name) override;
};

}  // namespace whisker
