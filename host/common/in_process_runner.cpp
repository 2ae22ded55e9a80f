#include "host/common/in_process_runner.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "shell/commands.h"
#include "shell/std_files.h"

namespace whisker {

namespace {

// The interpreter's view of the show: what it prints goes onto the console
// at once; the keys typed meanwhile wait here for it, as they would in a
// child's input pipe; Ctrl+C stops it where it stands, as the signal stops
// a child: nothing it prints after that reaches the screen.
class ConsoleLink : public ByteSink, public ByteSource, public KeySource {
 public:
  explicit ConsoleLink(CommandConsole& console) : console_(console) {}

  using ByteSink::write;
  WriteResult write(const void* data, std::size_t size) override {
    gather();
    if (interrupted_) return WriteResult::reader_gone;
    console_.print(std::string_view(static_cast<const char*>(data), size));
    gather();
    return interrupted_ ? WriteResult::reader_gone : WriteResult::written;
  }

  // The interpreter's standard input is the keyboard, as a child's is.
  // A command reading it (no pager) says nothing of what it waits for.
  std::size_t read(void* data, std::size_t size) override {
    if (!await_key(WaitKind::key, {})) return 0;
    const std::size_t n = std::min(size, keys_.size());
    std::memcpy(data, keys_.data(), n);
    keys_.erase(0, n);
    return n;
  }

  // "more" between pages.
  KeyKind wait_for_key(std::string_view prompt) override {
    if (!await_key(WaitKind::pager, prompt)) return KeyKind::interrupt;
    // A key without a character code is two bytes and one key.
    keys_.erase(0, keys_[0] == 0 && keys_.size() > 1 ? 2 : 1);
    return KeyKind::ordinary;
  }

 private:
  // What the child's runner does once round its loop: the host may type a
  // Ctrl+C that waits for nothing, then the keys typed so far are taken.
  void gather() {
    console_.runs();
    if (console_.take_keys(keys_) > 0) interrupted_ = true;
  }
  // False once interrupted; else true with a key waiting. The wait is said
  // first, at no cost, as whisker-cmd says it on its descriptor (the
  // recorder types its next key then, so the virtual time is the child's to
  // the nanosecond); where that brings none (a person at the keyboard),
  // the looks for a key pass time as the show's own waits do.
  bool await_key(WaitKind kind, std::string_view prompt) {
    gather();
    if (interrupted_) return false;
    if (!keys_.empty()) return true;
    console_.key_wanted(kind, prompt, Look::said);
    for (;;) {
      gather();
      if (interrupted_) return false;
      if (!keys_.empty()) return true;
      console_.key_wanted(kind, prompt, Look::poll);
    }
  }

  CommandConsole& console_;
  std::string keys_;
  bool interrupted_ = false;
};

}  // namespace

CommandRunner::Result InProcessRunner::run(std::string_view command, CommandConsole& console) {
  try {
    ConsoleLink link(console);
    StdFileSystem std_files(directory_);
    FileSystem& files = files_ ? *files_ : std_files;
    interpret(command, ShellIo{link, link, link, files, ScreenSize{console.columns(), console.rows()}});
  } catch (const std::bad_alloc&) {
    return Result::out_of_memory;
  }
  return Result::ran;
}

}  // namespace whisker
