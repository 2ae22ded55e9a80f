#pragma once
// The keyboard side of the show, as line input and a running command need
// it: the keys typed, the wait for one (told to the host), the bell, and
// idling while a command is quiet. Services implements it; a test can give
// its own.
#include <cstdint>
#include <string_view>

#include "services/host.h"
#include "services/keyboard.h"

namespace whisker {

// How a waiting program looked at the keyboard before it says it wants a
// key: by polling it (the show's own waits, the in-process "more"), which
// costs a poll's time, or by saying so (a child that announces its waits),
// which costs nothing: the command's own waiting is the show's.
enum class Look { poll, said };

class ShowKeys {
 public:
  virtual ~ShowKeys() = default;

  // The next key typed, if one waits: never waits, costs nothing.
  virtual bool take_key(Key& key) = 0;
  // A program waits for a key of the kind given, with `prompt` on the
  // screen (see Wait): after the look's cost, with the buffer empty, the
  // host is told (Host::key_wanted) and may type one (the recorder does).
  virtual void key_wanted(WaitKind kind, std::string_view prompt, Look look) = 0;
  // The wait told last is over (Host::wait_ends); nothing when none was.
  virtual void wait_ends() {}
  // The console's BEL: the speaker's short beep.
  virtual void bell() = 0;
  // A running command has printed nothing for quiet_wall_ns of wall time:
  // the host lets virtual time pass (the window) or types (the recorder).
  virtual void command_idle(int64_t quiet_wall_ns) = 0;
  // A running command's runner goes round its loop, whatever the command
  // does: the host may type a key that must not wait for quiet (the
  // recorder's scripted Ctrl+C, which is the user interrupting).
  virtual void command_runs() {}

  // A key the program waits for: a look, then the buffer's next key, until
  // there is one. The wait is not over yet: a line goes on to its Enter.
  Key wait_key(WaitKind kind, std::string_view prompt) {
    Key key;
    do key_wanted(kind, prompt, Look::poll);
    while (!take_key(key));
    return key;
  }
};

}  // namespace whisker
