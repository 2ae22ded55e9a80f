#pragma once
// The files a page carries inside itself (the pack's art file), for "type":
// a page has no file system of its own to look in.
#include <cstddef>
#include <string>
#include <vector>

#include "shell/streams.h"

namespace whisker {

struct EmbeddedFile {
  const char* name;
  const unsigned char* bytes;
  std::size_t size;
};

// The files scripts/web built in (pack/ko-whisk.asc).
const std::vector<EmbeddedFile>& embedded_files();

class EmbeddedFileSystem : public FileSystem {
 public:
  explicit EmbeddedFileSystem(const std::vector<EmbeddedFile>& files) : files_(files) {}
  // Names as DOS takes them: either case.
  std::unique_ptr<ByteSource> open(const std::string& name) override;

 private:
  const std::vector<EmbeddedFile>& files_;
};

}  // namespace whisker
