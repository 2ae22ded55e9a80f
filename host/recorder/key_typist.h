#pragma once
// The recorder's typist: types the --keys script, one key each time the show
// waits for one, with the pauses the script asks for before each; and into
// a running command that does not say when it waits, once it has been quiet
// a while. Out of keys at a wait, it stops the show (ShowStopped,
// exit_status::out_of_keys) naming the scene that was waiting.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "services/keyboard.h"

namespace whisker {

class KeyTypist {
 public:
  // Virtual time that passes before each key: pauses[i] (where given) and
  // pause before every key.
  KeyTypist(std::vector<Key> keys, std::vector<int64_t> pauses, int64_t pause)
      : keys_(std::move(keys)), pauses_(std::move(pauses)), pause_(pause) {}

  // The show waits for a key in `scene`: the next one is in the keyboard.
  void key_wanted(Keyboard& keyboard, int scene);
  // The virtual time that passes before the next key is typed (0 once the
  // script is used up).
  int64_t pause() const;
  // A command runs: a Ctrl+C that is next goes in at once (now_ns: the
  // wall clock's time).
  void command_runs(Keyboard& keyboard, int64_t now_ns);
  // A running command's output has been quiet for quiet_ns of wall time:
  // the pause to take when a key was typed, else 0.
  int64_t command_idle(Keyboard& keyboard, int scene, int64_t quiet_ns, int64_t now_ns);

  size_t keys_left() const { return keys_.size() - next_; }

 private:
  [[noreturn]] static void out_of_keys(int scene);
  std::vector<Key> keys_;
  std::vector<int64_t> pauses_;
  int64_t pause_;
  size_t next_ = 0;
  int64_t last_command_key_ns_ = 0;  // wall clock
};

}  // namespace whisker
