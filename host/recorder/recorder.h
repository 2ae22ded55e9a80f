#pragma once
// host/recorder/: the recorder, a host that never waits. Recorder
// here; key_script reads --keys; wav_writer writes show.wav; frame_sink
// is what a video or any other writer of the show as it plays receives,
// and video/ is the video file (the only part with libav). No window part.
//
// The host of the tests and the recorder: never sleeps, types its keys from a
// script when the program asks for one, keeps what it saw, and can write it
// all out (trace, scene pictures, every changed frame, the sound).
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/common/picture.h"
#include "host/common/synth.h"
#include "host/files/output_file.h"
#include "host/files/output_worker.h"
#include "host/files/png_io.h"
#include "host/recorder/frame_sink.h"
#include "host/system/native_host.h"
#include "services/display.h"
#include "services/keyboard.h"

namespace whisker {

struct SpeakerChange {
  int64_t t_ns;
  int frequency;
};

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
    bool sound = true;    // write show.wav (tests of shows hours long leave it out)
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
  std::FILE* trace() override { return trace_; }

  // Stopped early (keys ran out): keep the picture of the scene that ran.
  void stopped(const Display& display);
  // Writes the sound of the whole run up to end_ns and puts every output
  // in place; false with a reason. After a failed write (already reported
  // by the ShowStopped it threw) it only removes what was left unfinished.
  bool finish(int64_t end_ns, std::string* error);

  // What the run left, for tests.
  std::string trace_text();  // the trace so far (in-memory trace only)
  int refreshes() const { return refreshes_; }
  int frames_written() const { return frames_written_; }
  size_t keys_left() const { return options_.keys.size() - next_key_; }
  const std::string& write_error() const { return write_error_; }

 private:
  void keep_scene_picture(int scene, const Display& display);
  void write_frame(int64_t t_ns, const Picture& picture);
  bool picture_changed(int64_t t_ns, const Display& display);
  void feed_sink_sound(int64_t until_ns);
  void feed_sink_frame(int64_t t_ns);
  void remove_stale_outputs(bool before_run);
  void wait_old_frame_gone(int index);
  void check_outputs();
  [[noreturn]] void output_failed(const std::string& error);

  Options options_;
  // An earlier run's frames, removed on a thread of their own while this run
  // begins (lowest numbers first, well ahead of the frames this run writes).
  class OldFrames;
  std::unique_ptr<OldFrames> old_frames_;
  size_t next_key_ = 0;
  int64_t last_command_key_ns_ = 0;
  int scene_ = 0;
  std::vector<bool> scenes_written_;  // by scene number
  std::FILE* trace_ = nullptr;
  char* trace_buf_ = nullptr;
  size_t trace_size_ = 0;
  bool failed_ = false;  // an output could not be written
  bool trace_written_ = false, sound_written_ = false, frames_tsv_written_ = false;
  Picture last_frame_;
  // The output work, each on a thread of its own while the show goes on:
  // the trace, frame list and sound; the scene pictures; the frames, in
  // turn on a few (each with its own compressor). The first failure of any
  // ends the run at the next refresh. Declared after what their jobs use,
  // so they are done before that goes.
  OutputErrors output_errors_;
  OutputWorker files_worker_;
  IndexedPngEncoder scene_encoder_{IndexedPngEncoder::Effort::small};  // the scenes worker's
  std::mutex spare_scene_mutex_;
  std::vector<Picture> spare_scene_pictures_;  // buffers the scenes worker is done with
  OutputWorker scenes_worker_;
  struct FrameWriter {
    IndexedPngEncoder encoder{IndexedPngEncoder::Effort::fast};
    OutputWorker worker{8};
  };
  std::vector<std::unique_ptr<FrameWriter>> frame_writers_;
  class SoundFile;
  std::unique_ptr<SoundFile> sound_;
  int64_t sound_posted_ns_ = 0;
  void drain_pictures();
  OutputFile trace_file_;
  OutputFile frames_tsv_;
  FanOutSink sinks_;
  bool sink_started_ = false;
  int64_t sink_frame_ns_ = 0;
  std::unique_ptr<Synth> sink_synth_;
  std::vector<int16_t> sink_samples_;
  uint64_t last_serial_ = 0;
  int refreshes_ = 0;
  int frames_written_ = 0;
  std::string write_error_;
};

}  // namespace whisker
