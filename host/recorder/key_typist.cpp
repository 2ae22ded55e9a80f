#include "host/recorder/key_typist.h"

#include <string>

#include "services/errors.h"

namespace whisker {

namespace {
// A command that does not say when it waits for a key (a foreign COMSPEC)
// gets the script's next key once its output has been quiet this long
// after it answered the last one; one that has not answered the last key
// only gets the next after the longer time, so a command that merely
// thinks a while is not fed the whole script. With the script used up, a
// command quiet for the longer time is taken to be waiting for a key that
// will never come. The longer time outlasts the second a command gets to
// heed Ctrl+C before it is killed, so a command that ignores the script's
// last Ctrl+C is ended and the show goes on, as it would in the window.
constexpr int64_t command_key_quiet_ns = 50'000'000;
constexpr int64_t command_gave_up_ns = 2'000'000'000;
}  // namespace

void KeyTypist::out_of_keys(int scene) {
  throw ShowStopped{exit_status::out_of_keys, "scene " + std::to_string(scene) + " ran out of keys"};
}

int64_t KeyTypist::pause() const {
  if (next_ >= keys_.size()) return 0;
  const int64_t own = next_ < pauses_.size() ? pauses_[next_] : 0;
  return own + pause_;
}

void KeyTypist::key_wanted(Keyboard& keyboard, int scene) {
  if (next_ >= keys_.size()) out_of_keys(scene);
  keyboard.push(keys_[next_++]);
}

void KeyTypist::command_runs(Keyboard& keyboard, int64_t now_ns) {
  // Ctrl+C is the user interrupting, not input the command may be waiting
  // for: typed the moment it is next, even into output that never stops,
  // and right behind the key before it, so that the command is stopped
  // before it can show what that key brought (the same on every run).
  if (next_ < keys_.size() && keys_[next_].code == key_code::ctrl_c) {
    keyboard.push(keys_[next_++]);
    last_command_key_ns_ = now_ns;
  }
}

int64_t KeyTypist::command_idle(Keyboard& keyboard, int scene, int64_t quiet_ns, int64_t now_ns) {
  if (quiet_ns < command_key_quiet_ns || !keyboard.empty()) return 0;
  if (next_ < keys_.size()) {
    // It printed since the last key (or since it began): it answered.
    const bool answered = quiet_ns < now_ns - last_command_key_ns_;
    if (now_ns - last_command_key_ns_ >= (answered ? command_key_quiet_ns : command_gave_up_ns)) {
      // The pause passes before the command can read the key: it only
      // takes it from the buffer once this call has returned.
      const int64_t before = pause();
      keyboard.push(keys_[next_++]);
      last_command_key_ns_ = now_ns;
      return before;
    }
  } else if (quiet_ns >= command_gave_up_ns && now_ns - last_command_key_ns_ >= command_gave_up_ns) {
    out_of_keys(scene);
  }
  return 0;
}

}  // namespace whisker
