#pragma once
// The keyboard side of the show, as line input and a running command need
// it: the keys typed, a look that waits for one, the bell, and idling while
// a command is quiet. Services implements it; a test can give its own.
#include <cstdint>

#include "services/keyboard.h"

namespace whisker {

class Terminal {
 public:
  virtual ~Terminal() = default;

  // The next key typed, if one waits: never waits, costs nothing.
  virtual bool take_key(Key& key) = 0;
  // One look by a program that waits for a key: costs a poll's time, and
  // with the buffer empty lets the host type one (the recorder does).
  virtual void look_for_key() = 0;
  // The console's BEL: the speaker's short beep.
  virtual void bell() = 0;
  // A running command has printed nothing for quiet_wall_ns of wall time:
  // the host lets virtual time pass (the window) or types (the recorder).
  virtual void command_idle(int64_t quiet_wall_ns) = 0;
  // A running command has said that it now waits for a key (the bundled
  // interpreter does): with the buffer empty the host may type one. No
  // poll's time: the command's own waiting is the show's.
  virtual void command_wants_key() { look_for_key(); }

  // A key the program waits for: a look, then the buffer's next key, until
  // there is one.
  Key wait_key() {
    Key key;
    do look_for_key();
    while (!take_key(key));
    return key;
  }
};

}  // namespace whisker
