#include "host/recorder/recorder.h"

#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "host/recorder/png_frames.h"
#include "host/recorder/scene_pictures.h"
#include "host/recorder/sound_file.h"
#include "host/system/system_clock.h"
#include "services/errors.h"

namespace whisker {

Recorder::Recorder(Options options)
    : options_(std::move(options)),
      typist_(std::move(options_.keys), std::move(options_.key_pauses), options_.key_pause) {
  set_command_place(options_.commands);
  const std::string& dir = options_.out_dir;
  if (!dir.empty()) {
    if (options_.frames) frames_ = std::make_unique<PngFrames>(dir, files_worker_, output_errors_);
    scenes_ = std::make_unique<ScenePictures>(dir, output_errors_);
    // Nothing of an earlier run into the same directory stays to be taken
    // for this one's, even if this one is killed midway. Its files are
    // removed rather than written over: see output_file.h.
    remove_stale_outputs(true);
  }
  if (options_.trace) trace_.open(dir, files_worker_, &write_error_);
  if (frames_ && write_error_.empty() && frames_->open(&write_error_)) outputs_.add(*frames_);
  if (scenes_) outputs_.add(*scenes_);
  if (options_.sound && !dir.empty() && write_error_.empty()) {
    sound_ = std::make_unique<SoundFile>(files_worker_, output_errors_, options_.wav_riff_limit);
    if (sound_->open(dir + "/show.wav"))
      outputs_.add(*sound_);
    else
      write_error_ = sound_->file().error();
  }
  for (FrameSink* sink : options_.sinks) sinks_.add(*sink);
  if (!sinks_.empty()) {
    timeline_ = std::make_unique<TimelineSink>(sinks_);
    outputs_.add(*timeline_);
  }
  take_frames_ = outputs_.takes_frames();
  if (outputs_.takes_sound()) sound_feed_ = std::make_unique<SoundFeed>(outputs_);
}

Recorder::~Recorder() {
  // Nothing of ours may be in a worker's hands once it goes.
  drain_pictures();
  files_worker_.drain();
}

int Recorder::frames_written() const { return frames_ ? frames_->written() : 0; }

std::string Recorder::trace_text() { return trace_.text(); }

TimeOfDay Recorder::time_of_day() { return options_.time ? *options_.time : NativeHost::time_of_day(); }

void Recorder::refresh(int64_t t_ns, const Display& display) {
  ++refreshes_;
  check_outputs();
  try {
    if (sound_feed_) sound_feed_->refresh(t_ns);
    if (!take_frames_) return;
    // Only a picture that differs from the last one is a new frame.
    if (display.visual_serial() == last_serial_) return;
    last_serial_ = display.visual_serial();
    if (!take_picture(display, last_frame_, t_ns)) return;
    if (sound_feed_) sound_feed_->before_frame(t_ns);
    outputs_.frame(t_ns, last_frame_, scene_);
  } catch (const std::runtime_error& e) {
    output_failed(e.what());
  }
}

void Recorder::speaker(int64_t t_ns, int frequency) {
  if (sound_feed_) sound_feed_->change(t_ns, frequency);
}

void Recorder::check_outputs() {
  // A write that failed ends the run at the next refresh: going on for
  // hours to report it at the end would only waste them.
  if (trace_.failed()) output_failed(trace_.error());
  if (frames_ && frames_->failed()) output_failed(frames_->error());
  if (output_errors_.failed()) output_failed(output_errors_.first());
}

void Recorder::drain_pictures() {
  if (scenes_) scenes_->drain();
  if (frames_) frames_->drain();
}

void Recorder::output_failed(const std::string& error) {
  failed_ = true;
  throw ShowStopped{exit_status::failed, error};
}

int64_t Recorder::key_pause() { return typist_.pause(); }

void Recorder::key_wanted(Keyboard& keyboard, const Wait& wait) { typist_.key_wanted(keyboard, wait.scene.number); }

void Recorder::command_runs(Keyboard& keyboard) { typist_.command_runs(keyboard, wall_ns()); }

int64_t Recorder::command_idle(Keyboard& keyboard, const SceneInfo& scene, int64_t quiet_wall_ns) {
  return typist_.command_idle(keyboard, scene.number, quiet_wall_ns, wall_ns());
}

void Recorder::scene_ends(const Display& display) {
  if (scene_ > 0) outputs_.scene_ends(scene_, display);
}

void Recorder::scene_begins(const SceneInfo& scene, const Display& display) {
  scene_ends(display);
  scene_ = scene.number;
}

void Recorder::program_ends(const Display& display) {
  scene_ends(display);
  scene_ = 0;
}

void Recorder::stopped(const Display& display) {
  scene_ends(display);
  scene_ = 0;
}

namespace {
// The recorder's own names: "scene-N.png" (N from 1, no leading zero) and
// "NNNNNN.png" (at least six digits) in frames/; -1 for any other name.
long output_number(const std::string& name, std::string_view prefix, size_t min_digits) {
  constexpr std::string_view suffix = ".png";
  if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
    return -1;
  const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  if (digits.size() < min_digits || digits.size() > 12) return -1;
  if (min_digits == 1 && digits[0] == '0') return -1;
  for (char c : digits)
    if (c < '0' || c > '9') return -1;
  return std::stol(digits);
}

// Takes ".part" off the end of `name`; whether it was there.
bool strip_part(std::string& name) {
  constexpr std::string_view part = ".part";
  if (name.size() <= part.size() || name.compare(name.size() - part.size(), part.size(), part) != 0) return false;
  name.resize(name.size() - part.size());
  return true;
}
}  // namespace

void Recorder::remove_stale_outputs(bool before_run) {
  // Whatever of the recorder's own names this run has not finished (all of
  // them, before it begins) would tell of a show that did not happen:
  // frames past its last, pictures of scenes it did not reach, the frame
  // list and files when it wrote none, the trace, list or sound it could not
  // finish, and any NAME.part, left by a run that was killed. Whatever else
  // lies there is not ours and stays.
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path out(options_.out_dir);
  const bool frames = options_.frames;
  for (const auto& entry : fs::directory_iterator(out, ec)) {
    std::string name = entry.path().filename().string();
    const bool part = strip_part(name);
    const long n = output_number(name, "scene-", 1);
    if ((n > 0 && (part || !(scenes_ && scenes_->written(n)))) ||
        (name == "trace.tsv" && (part || !trace_.written())) ||
        (name == "show.wav" && (part || !(sound_ && sound_->written()))) ||
        (name == "frames.tsv" && (part || !(frames_ && frames_->list_written()))))
      fs::remove(entry.path(), ec);
  }
  const fs::path dir = out / "frames";
  // Before the run, when it writes frames of its own, the old ones go on
  // their own thread; after it, whatever is left goes here.
  std::vector<std::pair<long, fs::path>> old;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    std::string name = entry.path().filename().string();
    const bool part = strip_part(name);
    const long n = output_number(name, "", 6);
    if (n < 0 || !(part || !frames || n >= frames_written())) continue;
    if (before_run && frames)
      old.emplace_back(n, entry.path());
    else
      fs::remove(entry.path(), ec);
  }
  if (frames_) frames_->remove_first(std::move(old));
  if (!frames && fs::is_directory(dir, ec) && fs::is_empty(dir, ec)) fs::remove(dir, ec);
}

bool Recorder::finish(int64_t end_ns, std::string* error) {
  std::string err;
  // The last of the trace, the frame list and the sound go to their worker
  // first, to be written while the last pictures are still encoded (the
  // last scene's takes as long as the rest of the ending). Nothing is put
  // in place before every picture is written, nor after a sink failed.
  if (!failed_ && !output_errors_.failed()) {
    trace_.flush();
    if (frames_) frames_->flush();
    try {
      if (sound_feed_) sound_feed_->feed_until(end_ns);
    } catch (const std::runtime_error& e) {
      err = e.what();
    }
    if (sound_ && err.empty()) sound_->complete();
  }
  drain_pictures();
  if (!failed_ && err.empty() && output_errors_.failed()) err = output_errors_.first();
  if (!failed_ && err.empty()) trace_.commit(&err);
  if (!failed_ && err.empty() && frames_) frames_->commit(&err);
  // The sound last (its last second was handed over above).
  if (!failed_ && err.empty() && sound_) sound_->finish(&err);
  if (sound_ && !sound_->written()) sound_->abandon();
  // After a failure nothing unfinished is put in place (its .part goes),
  // and the files an earlier run left under the names this one could not
  // finish go too, so none of them passes for this run's.
  trace_.abandon();
  if (frames_) frames_->abandon();
  if (!options_.out_dir.empty()) remove_stale_outputs(false);
  if (failed_) return true;  // reported when it happened
  if (!err.empty()) {
    failed_ = true;
    if (error) *error = err;
    return false;
  }
  return true;
}

}  // namespace whisker
