#include "host/recorder/recorder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <utility>

#include "host/files/output_file.h"
#include "host/files/png_io.h"
#include "host/system/system_clock.h"
#include "host/recorder/wav_writer.h"
#include "host/common/synth.h"
#include "services/errors.h"

namespace whisker {

// Removing the 680 frames of an earlier run one by one takes about as long
// as a fifth of a recording; on a thread of its own it costs this run
// nothing. Frame n of this run is written only once every old file numbered
// n or lower is gone, so no old file can be removed after the new one of its
// name is in place.
class Recorder::OldFrames {
 public:
  explicit OldFrames(std::vector<std::pair<long, std::filesystem::path>> files) : files_(std::move(files)) {
    std::sort(files_.begin(), files_.end());
    thread_ = std::thread([this] {
      std::error_code ec;
      for (size_t i = 0; i < files_.size(); ++i) {
        std::filesystem::remove(files_[i].second, ec);
        if (i + 1 == files_.size() || files_[i + 1].first != files_[i].first)
          gone_through_.store(files_[i].first, std::memory_order_release);
      }
      gone_through_.store(LONG_MAX, std::memory_order_release);
    });
  }
  ~OldFrames() { thread_.join(); }
  void wait_gone(long n) const {
    while (gone_through_.load(std::memory_order_acquire) < n) std::this_thread::yield();
  }

 private:
  std::vector<std::pair<long, std::filesystem::path>> files_;
  std::atomic<long> gone_through_{-1};
  std::thread thread_;
};

// show.wav, rendered and written on the files worker as the show goes:
// the samples a second behind the latest refresh (a change can be reported
// a refresh after the moment it takes effect, the bell's end, and what is
// rendered cannot take one in afterwards), the rest and the header, which
// tells the whole length, at the end. The samples go where a plain WAV
// file has them; sound too long for one (RF64, with a longer header) is
// moved along once, at the end.
class Recorder::SoundFile {
 public:
  SoundFile(OutputWorker& worker, OutputErrors& errors, uint64_t riff_limit)
      : worker_(worker), errors_(errors), riff_limit_(riff_limit) {}
  ~SoundFile() { worker_.drain(); }  // its jobs use what is here

  bool open(const std::string& path) { return out_.open(path); }
  const OutputFile& file() const { return out_; }

  void change(int64_t t_ns, int frequency) { changes_.push_back({t_ns, frequency}); }
  // Everything before t_ns is rendered and written, on the worker.
  void render_until(int64_t t_ns) {
    worker_.post([this, changes = std::move(changes_), t_ns] { render(changes, t_ns); });
    changes_.clear();
  }
  // The rest up to end_ns, and the header, handed to the worker...
  void complete(int64_t end_ns) {
    if (completed_) return;
    completed_ = true;
    render_until(end_ns);
    worker_.post([this] { write_header(); });
  }
  // ...and the whole file put in place; false with the reason.
  bool finish(int64_t end_ns, std::string* error) {
    complete(end_ns);
    worker_.drain();
    if (out_.commit()) return true;
    if (error) *error = out_.error();
    return false;
  }
  void abandon() {
    worker_.drain();
    out_.abandon();
  }

 private:
  static constexpr uint64_t plain_header = 44;

  // On the worker from here on.
  void render(const std::vector<SpeakerChange>& changes, int64_t t_ns) {
    if (out_.failed()) return;
    for (const SpeakerChange& c : changes) synth_.set_frequency(c.t_ns, c.frequency);
    // A second at a time, so a long pause costs no more memory.
    for (int64_t t = last_ns_; t < t_ns && !out_.failed();) {
      t = std::min<int64_t>(t + 1'000'000'000, t_ns);
      samples_.clear();
      synth_.render_until(t, samples_);
      bytes_.clear();
      append_wav_samples(bytes_, samples_);
      put(plain_header + data_bytes_, bytes_.data(), bytes_.size());
      data_bytes_ += bytes_.size();
    }
    last_ns_ = std::max(last_ns_, t_ns);
  }
  void write_header() {
    if (out_.failed()) return;
    const std::string header = wav_header(static_cast<uint64_t>(synth_.samples_rendered()), Synth::sample_rate,
                                          riff_limit_);
    if (header.size() > plain_header) move_samples(header.size() - plain_header);
    put(0, header.data(), header.size());
  }
  // RF64's header is longer: the samples move along by the difference,
  // from the end backwards, a piece at a time.
  void move_samples(uint64_t by) {
    std::vector<char> piece(1 << 20);
    for (uint64_t end = data_bytes_; end > 0 && !out_.failed();) {
      const uint64_t n = std::min<uint64_t>(piece.size(), end);
      end -= n;
      const ssize_t got = ::pread(out_.descriptor(), piece.data(), n, static_cast<off_t>(plain_header + end));
      if (got != static_cast<ssize_t>(n)) {
        fail(got < 0 ? errno : EIO);
        return;
      }
      put(plain_header + end + by, piece.data(), n);
    }
  }
  void put(uint64_t at, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0 && !out_.failed()) {
      const ssize_t n = ::pwrite(out_.descriptor(), p, size, static_cast<off_t>(at));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        fail(n < 0 ? errno : EIO);
        return;
      }
      p += n;
      at += static_cast<uint64_t>(n);
      size -= static_cast<size_t>(n);
    }
  }
  void fail(int err) {
    out_.keep_failure(err);
    errors_.fail(out_.error());
  }

  OutputWorker& worker_;
  OutputErrors& errors_;
  const uint64_t riff_limit_;
  OutputFile out_;
  std::vector<SpeakerChange> changes_;  // the show's thread's, not yet handed over
  Synth synth_;
  int64_t last_ns_ = 0;
  bool completed_ = false;
  uint64_t data_bytes_ = 0;
  std::vector<int16_t> samples_;
  std::string bytes_;
};

Recorder::Recorder(Options options) : options_(std::move(options)) {
  set_command_place(options_.commands);
  for (FrameSink* sink : options_.sinks) sinks_.add(*sink);
  if (!sinks_.empty()) sink_synth_ = std::make_unique<Synth>();
  // Nothing of an earlier run into the same directory stays to be taken for
  // this one's, even if this one is killed midway. Its files are removed
  // rather than written over: see output_file.h.
  if (!options_.out_dir.empty()) remove_stale_outputs(true);
  if (options_.trace) {
    if (options_.out_dir.empty()) {
      trace_ = open_memstream(&trace_buf_, &trace_size_);
      if (!trace_) write_error_ = "cannot keep the trace: " + std::string(std::strerror(errno));
    } else if (trace_file_.open(options_.out_dir + "/trace.tsv", &files_worker_)) {
      trace_ = trace_file_.stream();
    } else {
      write_error_ = trace_file_.error();
    }
  }
  if (options_.frames && !options_.out_dir.empty() && write_error_.empty()) {
    const std::string dir = options_.out_dir + "/frames";
    if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
      write_error_ = "cannot write " + dir + ": " + std::strerror(errno);
    else if (!frames_tsv_.open(options_.out_dir + "/frames.tsv", &files_worker_))
      write_error_ = frames_tsv_.error();
    else
      std::fputs("index\ttime_ns\tmode\tscene\tfile\n", frames_tsv_.stream());
    // The frames are most of a recording's work: a few threads encode them
    // side by side, frame n on writer n % count.
    const unsigned cores = std::thread::hardware_concurrency();
    const size_t count = std::clamp<size_t>(cores > 1 ? cores - 1 : 1, 1, 3);
    for (size_t i = 0; i < count; ++i) frame_writers_.push_back(std::make_unique<FrameWriter>());
  }
  if (options_.sound && !options_.out_dir.empty() && write_error_.empty()) {
    sound_ = std::make_unique<SoundFile>(files_worker_, output_errors_, options_.wav_riff_limit);
    if (!sound_->open(options_.out_dir + "/show.wav")) write_error_ = sound_->file().error();
  }
}

Recorder::~Recorder() {
  // Nothing of ours may be in a worker's hands once it goes.
  drain_pictures();
  files_worker_.drain();
  // An output file still open here is unfinished; it removes itself.
  if (trace_ && !trace_file_.is_open()) std::fclose(trace_);
  std::free(trace_buf_);
}

std::string Recorder::trace_text() {
  if (!trace_ || !options_.out_dir.empty()) return {};
  // The buffer is only there once the stream has been flushed.
  std::fflush(trace_);
  if (!trace_buf_) return {};
  return std::string(trace_buf_, trace_size_);
}

TimeOfDay Recorder::time_of_day() { return options_.time ? *options_.time : NativeHost::time_of_day(); }

void Recorder::refresh(int64_t t_ns, const Display& display) {
  ++refreshes_;
  check_outputs();
  // The sound as the show goes, a second at a time: each piece is a job
  // that wakes the worker, and the show's thread pays for the wake-up.
  if (sound_ && t_ns - sound_posted_ns_ >= 1'000'000'000) {
    sound_posted_ns_ = t_ns;
    if (t_ns > 1'000'000'000) sound_->render_until(t_ns - 1'000'000'000);
  }
  const bool to_files = options_.frames && frames_tsv_.is_open();
  if (!to_files && sinks_.empty()) return;
  if (!picture_changed(t_ns, display)) return;
  if (to_files) write_frame(t_ns, last_frame_);
  if (!sinks_.empty()) {
    // The sound lags the picture by a second: a change can be reported a
    // refresh after the moment it takes effect (the bell's end), and what
    // is rendered cannot take one in afterwards.
    try {
      feed_sink_sound(t_ns - 1'000'000'000);
      feed_sink_frame(t_ns);
    } catch (const std::runtime_error& e) {
      output_failed(e.what());
    }
  }
}

bool Recorder::picture_changed(int64_t t_ns, const Display& display) {
  // Only a picture that differs from the last one is a new frame.
  if (display.visual_serial() == last_serial_) return false;
  last_serial_ = display.visual_serial();
  return take_picture(display, last_frame_, t_ns);
}

void Recorder::feed_sink_sound(int64_t until_ns) {
  if (!sink_synth_ || until_ns <= 0) return;
  sink_samples_.clear();
  sink_synth_->render_until(until_ns, sink_samples_);
  if (!sink_samples_.empty()) sinks_.sound(sink_samples_, until_ns);
}

void Recorder::feed_sink_frame(int64_t t_ns) {
  if (!sink_started_) {
    sink_started_ = true;
    // The picture before the first refresh is the start-up mode's empty
    // page: the first frame stands from 0, and a first change that shows
    // just that page is that frame.
    const bool empty = std::all_of(last_frame_.pixels.begin(), last_frame_.pixels.end(),
                                   [](uint8_t c) { return (c & 15) == 0; });
    if (empty) {
      t_ns = 0;
    } else {
      Picture blank = last_frame_;
      blank.t_ns = 0;
      std::fill(blank.pixels.begin(), blank.pixels.end(), 0);
      sinks_.frame(0, blank, scene_);
    }
  } else if (t_ns <= sink_frame_ns_) {
    t_ns = sink_frame_ns_ + 1;  // never two frames at one time
  }
  sink_frame_ns_ = t_ns;
  last_frame_.t_ns = t_ns;
  sinks_.frame(t_ns, last_frame_, scene_);
}

void Recorder::check_outputs() {
  // A write that failed ends the run at the next refresh: going on for
  // hours to report it at the end would only waste them.
  if (trace_file_.failed()) output_failed(trace_file_.error());
  if (frames_tsv_.failed()) output_failed(frames_tsv_.error());
  if (output_errors_.failed()) output_failed(output_errors_.first());
}

void Recorder::drain_pictures() {
  scenes_worker_.drain();
  for (auto& w : frame_writers_) w->worker.drain();
}

void Recorder::output_failed(const std::string& error) {
  failed_ = true;
  throw ShowStopped{exit_status::failed, error};
}

void Recorder::write_frame(int64_t t_ns, const Picture& p) {
  char name[32];
  std::snprintf(name, sizeof name, "frames/%06d.png", frames_written_);
  const int index = frames_written_;
  FrameWriter& writer = *frame_writers_[static_cast<size_t>(index) % frame_writers_.size()];
  writer.worker.post([this, &writer, index, path = options_.out_dir + "/" + name, picture = p] {
    if (output_errors_.failed()) return;
    // No old file numbered this or lower may be removed after this one is
    // in place.
    if (old_frames_) old_frames_->wait_gone(index);
    std::string err;
    try {
      const std::vector<uint8_t>& png = writer.encoder.encode(picture.image());
      if (!write_file_over(path, png.data(), png.size(), &err)) output_errors_.fail(err);
    } catch (const std::bad_alloc&) {
      output_errors_.fail("cannot write " + path + ": out of memory");
    } catch (const std::runtime_error& e) {
      output_errors_.fail("cannot write " + path + ": " + e.what());
    }
  });
  std::fprintf(frames_tsv_.stream(), "%d\t%" PRId64 "\t%d\t%d\t%s\n", frames_written_, t_ns, p.mode, scene_, name);
  ++frames_written_;
}

void Recorder::speaker(int64_t t_ns, int frequency) {
  if (sound_) sound_->change(t_ns, frequency);
  if (sink_synth_) sink_synth_->set_frequency(t_ns, frequency);
}

int64_t Recorder::key_pause() {
  if (next_key_ >= options_.keys.size()) return 0;
  const int64_t own = next_key_ < options_.key_pauses.size() ? options_.key_pauses[next_key_] : 0;
  return own + options_.key_pause;
}

void Recorder::key_wanted(Keyboard& keyboard, const Wait& wait) {
  if (next_key_ < options_.keys.size()) {
    keyboard.push(options_.keys[next_key_++]);
    return;
  }
  throw ShowStopped{exit_status::out_of_keys, "scene " + std::to_string(wait.scene.number) + " ran out of keys"};
}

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

void Recorder::command_runs(Keyboard& keyboard) {
  // Ctrl+C is the user interrupting, not input the command may be waiting
  // for: typed the moment it is next, even into output that never stops,
  // and right behind the key before it, so that the command is stopped
  // before it can show what that key brought (the same on every run).
  if (next_key_ < options_.keys.size() && options_.keys[next_key_].code == key_code::ctrl_c) {
    keyboard.push(options_.keys[next_key_++]);
    last_command_key_ns_ = wall_ns();
  }
}

int64_t Recorder::command_idle(Keyboard& keyboard, const SceneInfo& scene, int64_t quiet_wall_ns) {
  if (quiet_wall_ns < command_key_quiet_ns || !keyboard.empty()) return 0;
  const int64_t now = wall_ns();
  if (next_key_ < options_.keys.size()) {
    // It printed since the last key (or since it began): it answered.
    const bool answered = quiet_wall_ns < now - last_command_key_ns_;
    if (now - last_command_key_ns_ >= (answered ? command_key_quiet_ns : command_gave_up_ns)) {
      // The pause passes before the command can read the key: it only
      // takes it from the buffer once this call has returned.
      const int64_t pause = key_pause();
      keyboard.push(options_.keys[next_key_++]);
      last_command_key_ns_ = now;
      return pause;
    }
  } else if (quiet_wall_ns >= command_gave_up_ns && now - last_command_key_ns_ >= command_gave_up_ns) {
    throw ShowStopped{exit_status::out_of_keys, "scene " + std::to_string(scene.number) + " ran out of keys"};
  }
  return 0;
}

void Recorder::keep_scene_picture(int scene, const Display& display) {
  if (scene < 1 || options_.out_dir.empty()) return;
  if (scenes_written_.size() <= static_cast<size_t>(scene)) scenes_written_.resize(static_cast<size_t>(scene) + 1);
  scenes_written_[static_cast<size_t>(scene)] = true;
  // Into a buffer the worker is done with, when it has one: a picture is
  // up to 300 KB, and fresh memory costs a page fault every 4 KB.
  Picture picture;
  {
    std::lock_guard<std::mutex> lock(spare_scene_mutex_);
    if (!spare_scene_pictures_.empty()) {
      picture = std::move(spare_scene_pictures_.back());
      spare_scene_pictures_.pop_back();
    }
  }
  picture.assign(0, display.mode().mode, display.visual_image());
  scenes_worker_.post([this, path = options_.out_dir + "/scene-" + std::to_string(scene) + ".png",
                       picture = std::move(picture)]() mutable {
    if (!output_errors_.failed()) {
      std::string err;
      try {
        const std::vector<uint8_t>& png = scene_encoder_.encode(picture.image());
        if (!write_file_over(path, png.data(), png.size(), &err)) output_errors_.fail(err);
      } catch (const std::bad_alloc&) {
        output_errors_.fail("cannot write " + path + ": out of memory");
      } catch (const std::runtime_error& e) {
        output_errors_.fail("cannot write " + path + ": " + e.what());
      }
    }
    std::lock_guard<std::mutex> lock(spare_scene_mutex_);
    spare_scene_pictures_.push_back(std::move(picture));
  });
}

void Recorder::scene_begins(const SceneInfo& scene, const Display& display) {
  keep_scene_picture(scene_, display);
  scene_ = scene.number;
}

void Recorder::program_ends(const Display& display) {
  keep_scene_picture(scene_, display);
  scene_ = 0;
}

void Recorder::stopped(const Display& display) {
  if (scene_ > 0) keep_scene_picture(scene_, display);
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
    if ((n > 0 && (part || static_cast<size_t>(n) >= scenes_written_.size() ||
                   !scenes_written_[static_cast<size_t>(n)])) ||
        (name == "trace.tsv" && (part || !trace_written_)) || (name == "show.wav" && (part || !sound_written_)) ||
        (name == "frames.tsv" && (part || !frames_tsv_written_)))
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
    if (n < 0 || !(part || !frames || n >= frames_written_)) continue;
    if (before_run && frames)
      old.emplace_back(n, entry.path());
    else
      fs::remove(entry.path(), ec);
  }
  if (!old.empty()) old_frames_ = std::make_unique<OldFrames>(std::move(old));
  if (!frames && fs::is_directory(dir, ec) && fs::is_empty(dir, ec)) fs::remove(dir, ec);
}

bool Recorder::finish(int64_t end_ns, std::string* error) {
  std::string err;
  // The last of the trace, the frame list and the sound go to their worker
  // first, to be written while the last pictures are still encoded (the
  // last scene's takes as long as the rest of the ending). Nothing is put
  // in place before every picture is written.
  if (!failed_ && !output_errors_.failed()) {
    if (trace_file_.is_open()) std::fflush(trace_file_.stream());
    if (frames_tsv_.is_open()) std::fflush(frames_tsv_.stream());
    if (sound_) sound_->complete(end_ns);
  }
  drain_pictures();
  if (!failed_ && output_errors_.failed()) err = output_errors_.first();
  if (!failed_ && err.empty() && trace_file_.is_open()) {
    trace_ = nullptr;
    if (trace_file_.commit())
      trace_written_ = true;
    else
      err = trace_file_.error();
  } else if (trace_ && !trace_file_.is_open()) {
    std::fflush(trace_);
  }
  if (!failed_ && err.empty() && frames_tsv_.is_open()) {
    if (frames_tsv_.commit())
      frames_tsv_written_ = true;
    else
      err = frames_tsv_.error();
  }
  // The sound last (its last second was handed over above).
  if (!failed_ && err.empty() && sound_) sound_written_ = sound_->finish(end_ns, &err);
  if (sound_ && !sound_written_) sound_->abandon();
  if (!failed_ && err.empty() && !sinks_.empty()) {
    try {
      feed_sink_sound(end_ns);
    } catch (const std::runtime_error& e) {
      err = e.what();
    }
  }
  // After a failure nothing unfinished is put in place (its .part goes),
  // and the files an earlier run left under the names this one could not
  // finish go too, so none of them passes for this run's.
  trace_file_.abandon();
  frames_tsv_.abandon();
  if (!options_.out_dir.empty()) trace_ = nullptr;
  old_frames_.reset();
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
