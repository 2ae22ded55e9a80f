#include "host/headless_host.h"

#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include "host/output_file.h"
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
      trace_ = open_file_over(options_.out_dir + "/trace.tsv");
    if (!trace_) write_error_ = "cannot write the trace: " + std::string(std::strerror(errno));
  }
  if (options_.frames && !options_.out_dir.empty()) {
    const std::string dir = options_.out_dir + "/frames";
    if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
      write_error_ = dir + ": " + std::strerror(errno);
    frames_tsv_ = open_file_over(options_.out_dir + "/frames.tsv");
    if (frames_tsv_)
      std::fputs("index\ttime_ns\tmode\tscene\tfile\n", frames_tsv_);
    else
      write_error_ = "cannot write frames.tsv: " + std::string(std::strerror(errno));
  }
}

HeadlessHost::~HeadlessHost() {
  if (trace_ && !options_.out_dir.empty())
    close_file_over(trace_, {}, nullptr);
  else if (trace_)
    std::fclose(trace_);
  close_file_over(frames_tsv_, {}, nullptr);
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
  const std::vector<uint8_t>& png = frame_encoder_.encode(img);
  if (!write_file_over(options_.out_dir + "/" + name, png.data(), png.size(), &err)) {
    write_error_ = err;
    throw ShowStopped{exit_status::failed, err};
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
  throw ShowStopped{exit_status::out_of_keys, "scene " + std::to_string(scene) + " ran out of keys"};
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
    throw ShowStopped{exit_status::out_of_keys, "scene " + std::to_string(scene) + " ran out of keys"};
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
    if (scenes_written_.size() <= static_cast<size_t>(scene)) scenes_written_.resize(static_cast<size_t>(scene) + 1);
    scenes_written_[static_cast<size_t>(scene)] = true;
    if (!write_indexed_png(options_.out_dir + "/scene-" + std::to_string(scene) + ".png", img, &err)) {
      write_error_ = err;
      throw ShowStopped{exit_status::failed, err};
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
  // Written over an older file in place (see output_file.h): made first,
  // then opened without cutting it, and cut to length at the end.
  std::FILE* made = open_file_over(path);
  if (!made || std::fclose(made) != 0) throw std::runtime_error(std::strerror(errno));
  std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::out);
  if (!out) throw std::runtime_error(std::strerror(errno));
  write_wav_header(out, total);
  std::vector<int16_t> part;
  for (int64_t t = 0; t < end_ns;) {
    t = std::min<int64_t>(t + 1'000'000'000, end_ns);
    part.clear();
    synth.render_until(t, part);
    write_wav_samples(out, part);
  }
  out.close();
  if (!out) throw std::runtime_error(std::strerror(errno));
  std::error_code ec;
  const uintmax_t size = 44 + 2 * total;
  if (std::filesystem::file_size(path, ec) > size) std::filesystem::resize_file(path, size, ec);
  if (ec) throw std::runtime_error(ec.message());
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
}  // namespace

void HeadlessHost::remove_stale_outputs() {
  // What an earlier run into the same directory wrote and this one did not
  // write again would tell of a show that did not happen: frames past this
  // run's last, pictures of scenes it did not reach, and the frame list and
  // files when it wrote none. Only the recorder's own names go; whatever
  // else lies there is not ours.
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path out(options_.out_dir);
  for (const auto& entry : fs::directory_iterator(out, ec)) {
    const long n = output_number(entry.path().filename().string(), "scene-", 1);
    if (n > 0 && (static_cast<size_t>(n) >= scenes_written_.size() || !scenes_written_[static_cast<size_t>(n)]))
      fs::remove(entry.path(), ec);
  }
  const bool frames = options_.frames;
  if (!frames) fs::remove(out / "frames.tsv", ec);
  const fs::path dir = out / "frames";
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const long n = output_number(entry.path().filename().string(), "", 6);
    if (n >= 0 && (!frames || n >= frames_written_)) fs::remove(entry.path(), ec);
  }
  if (!frames && fs::is_directory(dir, ec) && fs::is_empty(dir, ec)) fs::remove(dir, ec);
}

bool HeadlessHost::finish(int64_t end_ns, std::string* error) {
  std::string err;
  if (trace_ && !options_.out_dir.empty()) {
    if (!close_file_over(trace_, options_.out_dir + "/trace.tsv", &err) && write_error_.empty())
      write_error_ = "cannot write the trace: " + err;
    trace_ = nullptr;
  } else if (trace_) {
    std::fflush(trace_);
  }
  if (!options_.out_dir.empty() && write_error_.empty()) {
    try {
      write_sound(options_.out_dir + "/show.wav", end_ns);
    } catch (const std::exception& e) {
      write_error_ = std::string("cannot write show.wav: ") + e.what();
    }
  }
  if (!close_file_over(frames_tsv_, options_.out_dir + "/frames.tsv", &err) && write_error_.empty())
    write_error_ = "cannot write frames.tsv: " + err;
  frames_tsv_ = nullptr;
  if (!options_.out_dir.empty()) remove_stale_outputs();
  if (!write_error_.empty()) {
    if (error) *error = write_error_;
    return false;
  }
  return true;
}

}  // namespace whisker
