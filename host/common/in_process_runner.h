#pragma once
// Running a command on a host without processes (the browser page): the
// bundled interpreter's library called on the show's own thread. COMSPEC
// plays no part; "type" and "more" are whisker-cmd's own, so the art shows
// exactly as the spawned child shows it. Makes no system call beyond the
// standard library's file reading, so it builds for every host.
#include <string>

#include "services/command.h"
#include "shell/streams.h"

namespace whisker {

class InProcessRunner : public CommandRunner {
 public:
  // "type" opens files through the standard library...
  InProcessRunner() = default;
  // ...or only from `files` (the page has the art file built in).
  explicit InProcessRunner(FileSystem& files) : files_(&files) {}

  Result run(std::string_view command, CommandConsole& console) override;
  // Where relative file names start for the standard library's files; ""
  // (the default): the current directory.
  void set_directory(std::string directory) { directory_ = std::move(directory); }

 private:
  FileSystem* files_ = nullptr;
  std::string directory_;
};

}  // namespace whisker
