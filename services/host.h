#pragma once
// What the services need from the machine they run on: somewhere to show the
// picture, a speaker, keys, the time of day and a way to run a command. The
// window, the headless recorder and the browser page implement it; the core
// itself makes no system call. The host never calls back into a scene; keys
// go into the type-ahead buffer, and a request to quit unwinds as
// ShowStopped.
#include <cstdint>
#include <cstdio>
#include <string>

namespace whisker {

class CommandRunner;
class Display;
class Keyboard;

struct TimeOfDay {
  int hours = 0, minutes = 0, seconds = 0, hundredths = 0;
};

class Host {
 public:
  virtual ~Host() = default;

  // A vertical refresh at virtual time t_ns: the picture a person sees now.
  // The window also handles its events here (keys, closing).
  virtual void refresh(int64_t t_ns, const Display& display) = 0;

  // The speaker sounds `frequency` Hz from t_ns on (0: quiet).
  virtual void speaker(int64_t t_ns, int frequency) = 0;

  // The program waits for a key and the type-ahead buffer is empty: the
  // show's own waits (poll_key, line input, the error report) and a running
  // command that is known to wait for one (CommandConsole::wait_for_key;
  // the in-process interpreter's "more" always says so). Each look has cost
  // a poll's time already. The recorder types the next key of its script
  // here; the window leaves it to the refreshes to bring one.
  virtual void key_wanted(Keyboard& keyboard, int scene) {
    (void)keyboard;
    (void)scene;
  }
  // Asked just before key_wanted: the virtual time that passes first, as a
  // person takes a while to press the key (the recorder's scripted pause;
  // none elsewhere). The display refreshes and the music goes on meanwhile.
  virtual int64_t key_pause() { return 0; }

  // A command runs and has printed nothing for quiet_wall_ns of wall time,
  // without saying whether it waits for a key (a child process). Returns
  // the virtual time the wait took: the window lets it pass with the wall
  // clock, the recorder none (it types its next key instead).
  virtual int64_t command_idle(Keyboard& keyboard, int scene, int64_t quiet_wall_ns) {
    (void)keyboard;
    (void)scene;
    (void)quiet_wall_ns;
    return 0;
  }

  // Scene n's first operation is about to begin (scene n - 1 has ended).
  virtual void scene_begins(int scene, const Display& display) {
    (void)scene;
    (void)display;
  }
  // end_program begins, before the display switches back.
  virtual void program_ends(const Display& display) { (void)display; }

  // The local time of day, to the hundredth (it seeds the random colours).
  virtual TimeOfDay time_of_day() = 0;

  // How run_command runs the interpreter on this machine.
  virtual CommandRunner& command_runner() = 0;

  // Where the trace goes, if anywhere.
  virtual std::FILE* trace() { return nullptr; }
};

}  // namespace whisker
