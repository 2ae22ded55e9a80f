#pragma once
// The show in a web page (built with emscripten). Frames go to a canvas,
// sound to WebAudio, keys come from the page's keyboard events, and the
// show's blocking script runs unchanged: at each refresh the host lets the
// page's own timers pass until the wall clock has caught up (Asyncify
// unwinds the show's stack meanwhile), so a waiting show costs no CPU.
//
// The page (shell.html and the script under page/) sees everything through
// the Module.whisker* calls named in web_host.cpp and through the exported
// functions of page_api.cpp.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/common/in_process_runner.h"
#include "host/common/pacer.h"
#include "host/common/picture.h"
#include "host/common/sound_log.h"
#include "host/web/embedded_files.h"
#include "services/display.h"
#include "services/host.h"
#include "services/keyboard.h"
#include "host/common/synth.h"

namespace whisker {

class WebHost : public Host {
 public:
  explicit WebHost(std::optional<TimeOfDay> fixed_time);

  void attach(Keyboard& keyboard) { keyboard_ = &keyboard; }
  void attach_none() { keyboard_ = nullptr; }
  // A key from the page; false when the type-ahead buffer was full.
  bool push_key(Key key);

  void refresh(int64_t t_ns, const Display& display) override;
  void speaker(int64_t t_ns, int frequency) override;
  void key_wanted(Keyboard& keyboard, const Wait& wait) override;
  void wait_ends() override;
  int64_t command_idle(Keyboard& keyboard, const SceneInfo& scene, int64_t quiet_wall_ns) override;
  void scene_begins(const SceneInfo& scene, const Display& display) override;
  void program_ends(const Display& display) override;
  TimeOfDay time_of_day() override;
  CommandRunner& command_runner() override { return runner_; }

  // The show is over: the last picture and the sound to its end.
  void finish(int64_t t_ns, const Display& display);

  const SoundLog& sound() const { return sound_; }

  // The last frame handed to the page, as RGBA rows (empty before the first).
  const uint8_t* frame_rgba() const { return rgba_.data(); }
  int frame_width() const { return presented_once_ ? last_.width : 0; }
  int frame_height() const { return presented_once_ ? last_.height : 0; }

 private:
  void present(int64_t t_ns, const Display& display);
  // True when what it rendered is not silence.
  bool feed_sound(int64_t t_ns);
  void pace(int64_t t_ns, Pacer::Pending pending);
  void set_waiting(bool waiting);
  void keep_scene_picture(const Display& display);

  std::optional<TimeOfDay> fixed_time_;
  EmbeddedFileSystem files_{embedded_files()};
  InProcessRunner runner_{files_};
  Keyboard* keyboard_ = nullptr;
  int scene_ = 0;  // the number of the scene whose picture is kept at its end
  bool waiting_ = false;
  bool asked_ = false;  // the page was told of a wait that is not over
  uint64_t presented_serial_ = 0;
  bool presented_ = false;
  std::vector<uint8_t> rgba_;
  Picture last_;  // the last frame presented
  bool presented_once_ = false;
  std::vector<uint8_t> scene_rgba_;
  Synth synth_;
  std::vector<int16_t> samples_;
  SoundLog sound_;
  Pacer pacer_;
};

}  // namespace whisker
