#pragma once
// host/recorder/: the recorder, a host that never waits. Recorder here, the
// wiring of its parts: key_typist types the --keys script (key_script reads
// it); trace_output keeps the trace; png_frames, scene_pictures and
// sound_file write the frames, the scene pictures and show.wav, each a
// frame sink (frame_sink.h, what a video or any other writer of the show as
// it plays receives), sound_feed renders the speaker for them; video/ is
// the video file (the only part with libav). No window part.
//
// The host of the tests and the recorder: never sleeps, types its keys from a
// script when the program asks for one, keeps what it saw, and can write it
// all out (trace, scene pictures, every changed frame, the sound).
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/common/picture.h"
#include "host/files/output_worker.h"
#include "host/recorder/frame_sink.h"
#include "host/recorder/key_typist.h"
#include "host/recorder/sound_feed.h"
#include "host/recorder/trace_output.h"
#include "host/system/native_host.h"
#include "services/display.h"
#include "services/keyboard.h"

namespace whisker {

class PngFrames;
class ScenePictures;
class SoundFile;

class Recorder : public NativeHost {
 public:
  struct Options {
    std::optional<TimeOfDay> time;  // default: the real time of day
    std::vector<Key> keys;
    std::string out_dir;  // empty: nothing is written
    bool frames = false;  // also every changed frame
    bool trace = false;   // trace into out_dir/trace.tsv, or into memory
    // Also get every changed frame and the sound (the video file), each in
    // turn; see host/recorder/frame_sink.h for what they can count on.
    std::vector<FrameSink*> sinks{};
    bool sound = true;                     // write show.wav (tests of shows hours long leave it out)
    uint64_t wav_riff_limit = 0xFFFFFFFF;  // past it show.wav is RF64 (smaller in tests)
    // Where the show's commands run (see native_host.h).
    CommandPlace commands = CommandPlace::automatic;
    // The text mode in VGA's 9-pixel cells (720x400); the recorder sets it
    // on the display before the show.
    bool vga_text = false;
    // Virtual time that passes before each key is typed: key_pauses[i]
    // (where given) and key_pause before every key.
    std::vector<int64_t> key_pauses{};
    int64_t key_pause = 0;
  };

  explicit Recorder(Options options);
  ~Recorder() override;

  void refresh(int64_t t_ns, const Display& display) override;
  void speaker(int64_t t_ns, int frequency) override;
  void key_wanted(Keyboard& keyboard, const Wait& wait) override;
  int64_t key_pause() override;
  int64_t command_idle(Keyboard& keyboard, const SceneInfo& scene, int64_t quiet_wall_ns) override;
  void command_runs(Keyboard& keyboard) override;
  void scene_begins(const SceneInfo& scene, const Display& display) override;
  void program_ends(const Display& display) override;
  TimeOfDay time_of_day() override;
  std::FILE* trace() override { return trace_.stream(); }

  // Stopped early (keys ran out): keep the picture of the scene that ran.
  void stopped(const Display& display);
  // Writes the sound of the whole run up to end_ns and puts every output
  // in place; false with a reason. After a failed write (already reported
  // by the ShowStopped it threw) it only removes what was left unfinished.
  bool finish(int64_t end_ns, std::string* error);

  // What the run left, for tests.
  std::string trace_text();  // the trace so far (in-memory trace only)
  int refreshes() const { return refreshes_; }
  int frames_written() const;
  size_t keys_left() const { return typist_.keys_left(); }
  const std::string& write_error() const { return write_error_; }

 private:
  void scene_ends(const Display& display);
  void remove_stale_outputs(bool before_run);
  void drain_pictures();
  void check_outputs();
  [[noreturn]] void output_failed(const std::string& error);

  Options options_;
  KeyTypist typist_;
  int scene_ = 0;
  // The output work, each on a thread of its own while the show goes on:
  // the trace, frame list and sound on the files worker; the scene pictures
  // and the frames on threads of their own. The first failure of any ends
  // the run at the next refresh. Declared before the outputs that use them.
  OutputErrors output_errors_;
  OutputWorker files_worker_;
  TraceOutput trace_;
  std::unique_ptr<PngFrames> frames_;
  std::unique_ptr<ScenePictures> scenes_;
  std::unique_ptr<SoundFile> sound_;
  // Every output in one feed: the files above take the pictures as taken,
  // the sinks of the options (the video) through the timeline.
  FanOutSink outputs_{FanOutSink::Times::as_taken};
  FanOutSink sinks_;
  std::unique_ptr<TimelineSink> timeline_;
  bool take_frames_ = false;
  Picture last_frame_;
  uint64_t last_serial_ = 0;
  std::unique_ptr<SoundFeed> sound_feed_;  // when anything takes the sound
  bool failed_ = false;                    // an output could not be written
  int refreshes_ = 0;
  std::string write_error_;
};

}  // namespace whisker
