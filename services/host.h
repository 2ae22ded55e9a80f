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
#include <string_view>

namespace whisker {

class CommandRunner;
class Display;
class Keyboard;

// One scene of the show: its number in the running order (from 1), a short
// name for machines (the page's events and messages) and a title for
// people (the video's chapters). The show's own list is show_scenes()
// (scenes/scene_list.h); before the first scene begins, and in tests that
// call the services without one, the scene is no_scene.
struct SceneInfo {
  int number = 0;
  std::string_view name;
  std::string_view title;
};
inline constexpr SceneInfo no_scene{0, "", ""};

// What the show waits for when it asks the host for a key:
//   key    any key will do (the key prompt, the error report's "any key",
//          and a running command's wait when it does not say what for);
//   line   a typed answer: the keys of a line up to Enter (the menu's
//          questions, answered with digits, S, N, Backspace and Enter);
//   pager  the pager's stop between pages; any key goes on, Ctrl+C stops.
enum class WaitKind { key, line, pager };

// One wait, as the host is told of it. `prompt` is the text as the screen
// shows it (code page 437 bytes): for a line, the question up to and with
// its "?"; for a key, what was printed on the row before the wait (the key
// prompt), or the report's last line; for the pager, its prompt; empty
// when nothing says (a child interpreter's wait). The host is told the
// same wait at every look until it is over (Host::wait_ends); the views
// are good only during the call.
struct Wait {
  WaitKind kind;
  std::string_view prompt;
  const SceneInfo& scene;
};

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
  // command that is known to wait for one (CommandConsole::key_wanted; the
  // in-process interpreter's "more" always says so). `wait` says what for
  // and in which scene. The recorder types the next key of its script
  // here; the page announces the wait and shows the keys that count; the
  // window leaves it to the refreshes to bring a key.
  virtual void key_wanted(Keyboard& keyboard, const Wait& wait) {
    (void)keyboard;
    (void)wait;
  }
  // The wait last told to key_wanted is over: its key (or its line, up to
  // Enter) was taken, or the command that waited has ended. The next
  // key_wanted is a new wait, even with the same prompt (more's next page).
  virtual void wait_ends() {}
  // Asked just before key_wanted: the virtual time that passes first, as a
  // person takes a while to press the key (the recorder's scripted pause;
  // none elsewhere). The display refreshes and the music goes on meanwhile.
  virtual int64_t key_pause() { return 0; }

  // A command runs and has printed nothing for quiet_wall_ns of wall time,
  // without saying whether it waits for a key (a child process). Returns
  // the virtual time the wait took: the window lets it pass with the wall
  // clock, the recorder none (it types its next key instead).
  virtual int64_t command_idle(Keyboard& keyboard, const SceneInfo& scene, int64_t quiet_wall_ns) {
    (void)keyboard;
    (void)scene;
    (void)quiet_wall_ns;
    return 0;
  }

  // A command runs, busy or not: the recorder types a Ctrl+C here at once
  // when it is its script's next key (a command that never falls quiet
  // would otherwise never get it).
  virtual void command_runs(Keyboard& keyboard) { (void)keyboard; }

  // The scene's first operation is about to begin (the one before it has
  // ended).
  virtual void scene_begins(const SceneInfo& scene, const Display& display) {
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
