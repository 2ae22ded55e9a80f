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
#include <deque>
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
#include "host/recorder/key_script.h"
#include "services/clock.h"

namespace whisker {

// A visit is the keys the show took and, before each, the virtual time
// that passed from the moment the show began to wait for it: the
// recorder's key script, so `whisker-record --keys` given link()'s keys
// records the very same frames. The page keeps the keys a visitor types
// until the show asks for one, as the recorder types its script, which is
// what makes the two the same.
//
// Seeking runs the show again from the start without drawing, pacing or
// sounding, typing the visit's keys as the recorder would, up to the last
// refresh at or before the moment sought; the picture there is shown and
// the show holds (paused) or plays on with the sound from that sample.
// Past the visit's last key, the seek stops at the show's next wait.
class WebHost : public Host {
 public:
  explicit WebHost(std::optional<TimeOfDay> fixed_time);

  // A run of the show begins (the first, or again for a seek): what
  // belongs to one run starts afresh; the visit, the time of day and a
  // seek's target stay.
  void begin_run();
  void attach(Keyboard& keyboard, const VirtualClock& clock, const Display& display) {
    keyboard_ = &keyboard;
    clock_ = &clock;
    display_ = &display;
  }
  void attach_none() {
    keyboard_ = nullptr;
    clock_ = nullptr;
    display_ = nullptr;
  }
  // A key from the page; false when the type-ahead buffer was full.
  bool push_key(Key key);

  // The player. A seek to t_ns (clamped at 0) takes effect at the next
  // refresh: the show runs again from the start. paused: how the show
  // stands once the picture at t_ns is shown.
  void seek(int64_t t_ns, bool paused);
  void set_paused(bool paused);
  bool paused() const { return paused_; }
  // A seek asked for is under way (the show runs again for it).
  bool seeking() const { return restart_ || target_ns_ >= 0; }
  // The run ended only to run again for a seek.
  bool restart_pending() const { return restart_; }
  // The show's virtual time as the page shows it: the last refresh's, or
  // the moment sought while the picture there stands.
  int64_t time_ns() const { return shown_ns_; }
  // The visit so far, as the recorder's --keys text.
  std::string visit() const;
  // A visit to replay from the start (a link's keys=); false when the
  // text is no key script.
  bool set_visit(std::string_view keys);
  // The page's own time of day (its time=), for this visit's colours.
  void set_time_of_day(TimeOfDay t) { fixed_time_ = t; }
  // The time of day this visit's colours come from, in hundredths.
  int time_of_day_cs();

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
  int64_t now_ns() const { return clock_ ? clock_->now() : shown_ns_; }
  bool replaying() const { return replay_next_ < visit_.keys.size(); }
  // The seek has reached its moment: show the picture and hold or play.
  void arrive(int64_t shown_ns, const Display& display);
  // While paused: let the page run until play or a seek; a seek unwinds.
  void hold();
  int64_t key_pause() override;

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

  const VirtualClock* clock_ = nullptr;
  const Display* display_ = nullptr;
  std::deque<Key> typed_;       // the visitor's keys, until the show asks
  KeyScript visit_;             // the keys the show took, with their pauses
  size_t replay_next_ = 0;      // the visit's next key to type again
  int64_t wait_began_ns_ = -1;  // when the show began to wait for its next key
  int64_t target_ns_ = -1;      // a seek's moment while the show runs to it
  bool restart_ = false;        // a seek waits to run the show again
  bool paused_ = false;
  bool pause_at_target_ = false;
  int64_t shown_ns_ = 0;
  int64_t sought_ns_ = -1;  // the moment a finished seek shows, while it stands
};

}  // namespace whisker
