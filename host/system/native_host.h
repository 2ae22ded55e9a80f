#pragma once
// What the window and the recorder share on a POSIX machine: the system's
// time of day, and commands run as child processes (so a COMSPEC of the
// user's choice works).
#include "host/system/child_process.h"
#include "services/host.h"

namespace whisker {

class NativeHost : public Host {
 public:
  TimeOfDay time_of_day() override;
  CommandRunner& command_runner() override { return children_; }
  // Where commands run ("": the current directory).
  virtual void set_command_directory(const std::string& directory) { children_.set_directory(directory); }

 private:
  ChildProcessRunner children_;
};

}  // namespace whisker
