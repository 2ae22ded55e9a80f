#include "host/recorder/headless_host.h"

#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string_view>
#include <thread>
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
class HeadlessHost::OldFrames {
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

HeadlessHost::HeadlessHost(Options options) : options_(std::move(options)) {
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
    } else if (trace_file_.open(options_.out_dir + "/trace.tsv")) {
      trace_ = trace_file_.stream();
    } else {
      write_error_ = trace_file_.error();
    }
  }
  if (options_.frames && !options_.out_dir.empty() && write_error_.empty()) {
    const std::string dir = options_.out_dir + "/frames";
    if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
      write_error_ = "cannot write " + dir + ": " + std::strerror(errno);
    else if (!frames_tsv_.open(options_.out_dir + "/frames.tsv"))
      write_error_ = frames_tsv_.error();
    else
      std::fputs("index\ttime_ns\tmode\tscene\tfile\n", frames_tsv_.stream());
  }
}

HeadlessHost::~HeadlessHost() {
  // An output file still open here is unfinished; it removes itself.
  if (trace_ && !trace_file_.is_open()) std::fclose(trace_);
  std::free(trace_buf_);
}

std::string HeadlessHost::trace_text() {
  if (!trace_ || !options_.out_dir.empty()) return {};
  // The buffer is only there once the stream has been flushed.
  std::fflush(trace_);
  if (!trace_buf_) return {};
  return std::string(trace_buf_, trace_size_);
}

TimeOfDay HeadlessHost::time_of_day() { return options_.time ? *options_.time : NativeHost::time_of_day(); }

void HeadlessHost::refresh(int64_t t_ns, const Display& display) {
  ++refreshes_;
  check_outputs();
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

bool HeadlessHost::picture_changed(int64_t t_ns, const Display& display) {
  // Only a picture that differs from the last one is a new frame.
  if (display.visual_serial() == last_serial_) return false;
  last_serial_ = display.visual_serial();
  return take_picture(display, last_frame_, t_ns);
}

void HeadlessHost::feed_sink_sound(int64_t until_ns) {
  if (!sink_synth_ || until_ns <= 0) return;
  sink_samples_.clear();
  sink_synth_->render_until(until_ns, sink_samples_);
  if (!sink_samples_.empty()) sinks_.sound(sink_samples_, until_ns);
}

void HeadlessHost::feed_sink_frame(int64_t t_ns) {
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

void HeadlessHost::check_outputs() {
  // A write that failed ends the run at the next refresh: going on for
  // hours to report it at the end would only waste them.
  if (trace_file_.failed()) output_failed(trace_file_.error());
  if (frames_tsv_.failed()) output_failed(frames_tsv_.error());
}

void HeadlessHost::output_failed(const std::string& error) {
  failed_ = true;
  throw ShowStopped{exit_status::failed, error};
}

void HeadlessHost::write_frame(int64_t t_ns, const Picture& p) {
  if (old_frames_) old_frames_->wait_gone(frames_written_);
  char name[32];
  std::snprintf(name, sizeof name, "frames/%06d.png", frames_written_);
  std::string err;
  const std::string path = options_.out_dir + "/" + name;
  const Image img{p.width, p.height, p.pixels.data()};
  const std::vector<uint8_t>* png = nullptr;
  try {
    png = &frame_encoder_.encode(img);
  } catch (const std::bad_alloc&) {
    output_failed("cannot write " + path + ": out of memory");
  }
  if (!write_file_over(path, png->data(), png->size(), &err)) output_failed(err);
  std::fprintf(frames_tsv_.stream(), "%d\t%" PRId64 "\t%d\t%d\t%s\n", frames_written_, t_ns, p.mode, scene_, name);
  ++frames_written_;
}

void HeadlessHost::speaker(int64_t t_ns, int frequency) {
  speaker_.push_back({t_ns, frequency});
  if (sink_synth_) sink_synth_->set_frequency(t_ns, frequency);
}

int64_t HeadlessHost::key_pause() {
  if (next_key_ >= options_.keys.size()) return 0;
  const int64_t own = next_key_ < options_.key_pauses.size() ? options_.key_pauses[next_key_] : 0;
  return own + options_.key_pause;
}

void HeadlessHost::key_wanted(Keyboard& keyboard, int scene) {
  if (next_key_ < options_.keys.size()) {
    keyboard.push(options_.keys[next_key_++]);
    return;
  }
  throw ShowStopped{exit_status::out_of_keys, "scene " + std::to_string(scene) + " ran out of keys"};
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

void HeadlessHost::command_runs(Keyboard& keyboard) {
  // Ctrl+C is the user interrupting, not input the command may be waiting
  // for: typed the moment it is next, even into output that never stops,
  // and right behind the key before it, so that the command is stopped
  // before it can show what that key brought (the same on every run).
  if (next_key_ < options_.keys.size() && options_.keys[next_key_].code == key_code::ctrl_c) {
    keyboard.push(options_.keys[next_key_++]);
    last_command_key_ns_ = wall_ns();
  }
}

int64_t HeadlessHost::command_idle(Keyboard& keyboard, int scene, int64_t quiet_wall_ns) {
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
    throw ShowStopped{exit_status::out_of_keys, "scene " + std::to_string(scene) + " ran out of keys"};
  }
  return 0;
}

void HeadlessHost::keep_scene_picture(int scene, const Display& display) {
  if (scene < 1) return;
  if (scene_pictures_.size() < static_cast<size_t>(scene)) scene_pictures_.resize(static_cast<size_t>(scene));
  Picture& p = scene_pictures_[static_cast<size_t>(scene - 1)];
  take_picture(display, p);
  if (!options_.out_dir.empty()) {
    std::string err;
    const Image img{p.width, p.height, p.pixels.data()};
    if (scenes_written_.size() <= static_cast<size_t>(scene)) scenes_written_.resize(static_cast<size_t>(scene) + 1);
    scenes_written_[static_cast<size_t>(scene)] = true;
    if (!write_indexed_png(options_.out_dir + "/scene-" + std::to_string(scene) + ".png", img, &err))
      output_failed(err);
  }
}

void HeadlessHost::scene_begins(int scene, const Display& display) {
  keep_scene_picture(scene_, display);
  scene_ = scene;
}

void HeadlessHost::program_ends(const Display& display) {
  keep_scene_picture(scene_, display);
  scene_ = 0;
}

void HeadlessHost::stopped(const Display& display) {
  if (scene_ > 0) keep_scene_picture(scene_, display);
  scene_ = 0;
}

bool HeadlessHost::write_sound(const std::string& path, int64_t end_ns, std::string* error) const {
  // A second of sound at a time, so a run of any length writes in bounded
  // memory.
  Synth synth;
  for (const SpeakerChange& c : speaker_) synth.set_frequency(c.t_ns, c.frequency);
  const auto total = static_cast<uint64_t>(
      end_ns <= 0 ? 0 : (static_cast<__int128>(end_ns) * Synth::sample_rate + 999'999'999) / 1'000'000'000);
  // The header tells the whole length before the sound is made; the .part
  // keeps that claim from standing over a file cut short.
  OutputFile out;
  if (!out.open(path)) {
    if (error) *error = out.error();
    return false;
  }
  std::string bytes = wav_header(total, Synth::sample_rate, options_.wav_riff_limit);
  std::vector<int16_t> part;
  for (int64_t t = 0; t < end_ns && !out.failed();) {
    t = std::min<int64_t>(t + 1'000'000'000, end_ns);
    part.clear();
    synth.render_until(t, part);
    append_wav_samples(bytes, part);
    out.write(bytes.data(), bytes.size());
    bytes.clear();
  }
  if (!bytes.empty()) out.write(bytes.data(), bytes.size());
  if (out.commit()) return true;
  if (error) *error = out.error();
  return false;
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

void HeadlessHost::remove_stale_outputs(bool before_run) {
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

bool HeadlessHost::finish(int64_t end_ns, std::string* error) {
  std::string err;
  if (!failed_ && trace_file_.is_open()) {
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
  // The sound last: it takes the longest.
  if (!failed_ && err.empty() && !options_.out_dir.empty() && options_.sound)
    sound_written_ = write_sound(options_.out_dir + "/show.wav", end_ns, &err);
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
