#include "host/headless_host.h"

#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <fstream>
#include <stdexcept>

#include "host/png_io.h"
#include "host/system_clock.h"
#include "host/wav_writer.h"
#include "services/synth.h"
#include "services/errors.h"

namespace whisker {

Picture take_picture(const Display& display) {
  const Image img = display.visual_image();
  Picture p;
  p.mode = display.mode().mode;
  p.width = img.width;
  p.height = img.height;
  p.pixels.assign(img.pixels, img.pixels + static_cast<size_t>(img.width * img.height));
  return p;
}

HeadlessHost::HeadlessHost(Options options) : options_(std::move(options)) {
  if (options_.trace) {
    if (options_.out_dir.empty())
      trace_ = open_memstream(&trace_buf_, &trace_size_);
    else
      trace_ = std::fopen((options_.out_dir + "/trace.tsv").c_str(), "w");
    if (!trace_) write_error_ = "cannot write the trace: " + std::string(std::strerror(errno));
  }
  if (options_.frames && !options_.out_dir.empty()) {
    const std::string dir = options_.out_dir + "/frames";
    if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
      write_error_ = dir + ": " + std::strerror(errno);
    frames_tsv_ = std::fopen((options_.out_dir + "/frames.tsv").c_str(), "w");
    if (frames_tsv_)
      std::fputs("index\ttime_ns\tmode\tscene\tfile\n", frames_tsv_);
    else
      write_error_ = "cannot write frames.tsv: " + std::string(std::strerror(errno));
  }
}

HeadlessHost::~HeadlessHost() {
  if (trace_) std::fclose(trace_);
  if (frames_tsv_) std::fclose(frames_tsv_);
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

CommandRunner& HeadlessHost::command_runner() {
  return options_.in_process_commands ? in_process_ : NativeHost::command_runner();
}

void HeadlessHost::refresh(int64_t t_ns, const Display& display) {
  ++refreshes_;
  if (options_.frames && frames_tsv_) write_frame(t_ns, display);
}

void HeadlessHost::write_frame(int64_t t_ns, const Display& display) {
  // Only a picture that differs from the last one written becomes a file.
  if (display.visual_serial() == last_serial_) return;
  last_serial_ = display.visual_serial();
  Picture p = take_picture(display);
  if (p == last_frame_) return;
  char name[32];
  std::snprintf(name, sizeof name, "frames/%06d.png", frames_written_);
  std::string err;
  const Image img{p.width, p.height, p.pixels.data()};
  if (!write_indexed_png(options_.out_dir + "/" + name, img, &err, true)) {
    write_error_ = err;
    throw ShowStopped{1, err};
  }
  std::fprintf(frames_tsv_, "%d\t%" PRId64 "\t%d\t%d\t%s\n", frames_written_, t_ns, p.mode, scene_, name);
  ++frames_written_;
  last_frame_ = std::move(p);
}

void HeadlessHost::speaker(int64_t t_ns, int frequency) { speaker_.push_back({t_ns, frequency}); }

void HeadlessHost::key_wanted(Keyboard& keyboard, int scene) {
  if (next_key_ < options_.keys.size()) {
    keyboard.push(options_.keys[next_key_++]);
    return;
  }
  throw ShowStopped{3, "scene " + std::to_string(scene) + " ran out of keys"};
}

namespace {
// A running command gets the script's next key once its output has been
// quiet this long; with the script used up, a command quiet for the longer
// time is taken to be waiting for a key that will never come. The longer
// time outlasts the second a command gets to heed Ctrl+C before it is
// killed, so a command that ignores the script's last Ctrl+C is ended and
// the show goes on, as it would in the window.
constexpr int64_t command_key_quiet_ns = 50'000'000;
constexpr int64_t command_gave_up_ns = 2'000'000'000;
}  // namespace

int64_t HeadlessHost::command_idle(Keyboard& keyboard, int scene, int64_t quiet_wall_ns) {
  if (quiet_wall_ns < command_key_quiet_ns || !keyboard.empty()) return 0;
  const int64_t now = wall_ns();
  if (next_key_ < options_.keys.size()) {
    if (now - last_command_key_ns_ >= command_key_quiet_ns) {
      keyboard.push(options_.keys[next_key_++]);
      last_command_key_ns_ = now;
    }
  } else if (quiet_wall_ns >= command_gave_up_ns && now - last_command_key_ns_ >= command_gave_up_ns) {
    throw ShowStopped{3, "scene " + std::to_string(scene) + " ran out of keys"};
  }
  return 0;
}

void HeadlessHost::keep_scene_picture(int scene, const Display& display) {
  if (scene < 1) return;
  if (scene_pictures_.size() < static_cast<size_t>(scene)) scene_pictures_.resize(static_cast<size_t>(scene));
  Picture& p = scene_pictures_[static_cast<size_t>(scene - 1)];
  p = take_picture(display);
  if (!options_.out_dir.empty()) {
    std::string err;
    const Image img{p.width, p.height, p.pixels.data()};
    if (!write_indexed_png(options_.out_dir + "/scene-" + std::to_string(scene) + ".png", img, &err)) {
      write_error_ = err;
      throw ShowStopped{1, err};
    }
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

void HeadlessHost::write_sound(const std::string& path, int64_t end_ns) const {
  // A second of sound at a time, so a run of any length writes in bounded
  // memory.
  Synth synth;
  for (const SpeakerChange& c : speaker_) synth.set_frequency(c.t_ns, c.frequency);
  const auto total = static_cast<uint64_t>(
      end_ns <= 0 ? 0 : (static_cast<__int128>(end_ns) * Synth::sample_rate + 999'999'999) / 1'000'000'000);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error(std::strerror(errno));
  write_wav_header(out, total);
  std::vector<int16_t> part;
  for (int64_t t = 0; t < end_ns;) {
    t = std::min<int64_t>(t + 1'000'000'000, end_ns);
    part.clear();
    synth.render_until(t, part);
    write_wav_samples(out, part);
  }
  out.flush();
  if (!out) throw std::runtime_error(std::strerror(errno));
}

bool HeadlessHost::finish(int64_t end_ns, std::string* error) {
  if (trace_) std::fflush(trace_);
  if (!options_.out_dir.empty() && write_error_.empty()) {
    try {
      write_sound(options_.out_dir + "/show.wav", end_ns);
    } catch (const std::exception& e) {
      write_error_ = std::string("cannot write show.wav: ") + e.what();
    }
  }
  if (frames_tsv_) std::fflush(frames_tsv_);
  if (!write_error_.empty()) {
    if (error) *error = write_error_;
    return false;
  }
  return true;
}

}  // namespace whisker
