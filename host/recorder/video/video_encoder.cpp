#include "host/recorder/video/video_encoder.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <stdexcept>

#include "host/common/palette.h"
#include "host/common/synth.h"
#include "host/files/output_file.h"
#include "host/recorder/video/band_workers.h"
#include "host/recorder/video/picture_rows.h"
#include "host/recorder/video/video_format.h"
#include "host/recorder/video/video_setup.h"
#include "scenes/scene_list.h"

namespace whisker {

using video_setup::av_message;

struct VideoEncoder::Impl {
  const video_setup::Format* format = nullptr;
  std::string part;  // the file being written, as named in messages
  video_setup::VideoFile file;  // its descriptor, written through out->pb
  AVFormatContext* out = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* video_stream = nullptr;
  AVStream* audio_stream = nullptr;
  AVFrame* picture = nullptr;
  AVFrame* sound = nullptr;
  AVPacket* packet = nullptr;
  bool header_written = false;
  int width = 0, height = 0;

  std::vector<uint32_t> source;  // the frame's picture in 0xAARRGGBB
  SharpScaler scaler;
  BandWorkers workers{8};
  std::vector<BandLines> lines = std::vector<BandLines>(8);  // one a band
  Picture last;
  bool have_last = false;
  int64_t last_pts = -1;
  int frames = 0;

  // Frame times count units a second: 420, or the constant rate's frames.
  int units = time_base;
  int fps = 0;
  int64_t key_every = 0;  // units
  int64_t last_key = 0;
  bool have_key = false;
  // A constant rate: the picture that stands now, and the next frame's
  // number.
  Picture standing;
  bool have_standing = false;
  int64_t next_slot = 0;

  // Video packets wait until the next frame's time gives their duration.
  std::deque<AVPacket*> waiting;
  std::deque<int64_t> submitted;  // frame times whose packets are not out yet

  std::vector<int16_t> pending_sound;  // less than one audio frame
  int64_t samples_sent = 0;
  int audio_frame_size = 0;
  // The show's first samples that the sound encoder's lead-in stands for
  // (video_setup::open_audio); not sent, and so many still to leave out.
  int lead_in = 0;
  int64_t sound_to_skip = 0;
  std::vector<std::pair<int, int64_t>> scene_starts;  // scene, ns

  AVChapter* add_chapter() {
    auto* ch = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
    if (!ch) throw std::bad_alloc();
    ch->time_base = {1, 1000};
    av_dynarray_add(&out->chapters, reinterpret_cast<int*>(&out->nb_chapters), ch);
    if (!out->chapters) throw std::bad_alloc();
    return ch;
  }

  // A chapter a scene, from its first frame to the next scene's (the
  // last to the end, the held picture included), titled with its number
  // and the show's title for it. All at the end: Matroska would write
  // those it has at the header there and no others.
  void write_chapters(int64_t end_ns) {
    const std::span<const SceneInfo> scenes = show_scenes();
    for (size_t i = 0; i < scene_starts.size(); ++i) {
      const int n = scene_starts[i].first;
      std::string title = "Scene " + std::to_string(n);
      if (n >= 1 && static_cast<size_t>(n) <= scenes.size()) {
        title += ": ";
        title += scenes[static_cast<size_t>(n) - 1].title;
      }
      AVChapter* ch = i < out->nb_chapters ? out->chapters[i] : add_chapter();
      ch->id = static_cast<int64_t>(i + 1);
      ch->start = (scene_starts[i].second + 500'000) / 1'000'000;
      ch->end = ((i + 1 < scene_starts.size() ? scene_starts[i + 1].second : end_ns) + 500'000) / 1'000'000;
      av_dict_set(&ch->metadata, "title", title.c_str(), 0);
    }
  }
  int64_t hold_ns = 0;

  ~Impl() {
    for (AVPacket* p : waiting) av_packet_free(&p);
    av_packet_free(&packet);
    av_frame_free(&picture);
    av_frame_free(&sound);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    close_file();
    if (out) avformat_free_context(out);
  }

  // The frames the encoders are fed from, shaped as they take them; the
  // lead-in's silence waiting to go first. "" or what failed.
  std::string allocate_frames() {
    picture = av_frame_alloc();
    sound = av_frame_alloc();
    packet = av_packet_alloc();
    if (!picture || !sound || !packet) return "out of memory";
    picture->format = video->pix_fmt;
    picture->width = video->width;
    picture->height = video->height;
    audio_frame_size = audio->frame_size > 0 ? audio->frame_size : 4096;
    sound->format = audio->sample_fmt;
    sound->sample_rate = audio->sample_rate;
    sound->nb_samples = audio_frame_size;
    av_channel_layout_copy(&sound->ch_layout, &audio->ch_layout);
    if (av_frame_get_buffer(picture, 0) < 0 || av_frame_get_buffer(sound, 0) < 0) return "out of memory";
    // The first sample sent is the show's lead_in-th, at its own time.
    samples_sent = sound_to_skip = lead_in;
    return "";
  }

  // Flushes and closes the file; the errno-style cause when that fails.
  int close_file() {
    int err = 0;
    if (out && out->pb) {
      avio_flush(out->pb);
      if (out->pb->error < 0) err = out->pb->error;
      av_freep(&out->pb->buffer);
      avio_context_free(&out->pb);
    }
    if (file.fd >= 0) {
      if (file.owned && ::close(file.fd) != 0 && err == 0) err = AVERROR(errno);
      file.fd = -1;
    }
    return err;
  }

  [[noreturn]] static void fail(const std::string& what, int code) {
    throw std::runtime_error("video: " + what + ": " + av_message(code));
  }
  // A write to the file that failed, naming it.
  [[noreturn]] void fail_writing(int code) const {
    // A reader that has gone (head -c, a closed player) is no fault of the
    // file; said as what it is.
    if (!file.owned && code == AVERROR(EPIPE))
      throw std::runtime_error("the video's reader closed " + part + " (" + av_message(code) + ")");
    throw std::runtime_error("cannot write " + part + ": " + av_message(code));
  }

  void write(AVPacket* p, AVCodecContext* from, AVStream* to) {
    av_packet_rescale_ts(p, from->time_base, to->time_base);
    p->stream_index = to->index;
    const int r = av_interleaved_write_frame(out, p);
    if (r < 0) fail_writing(r);
  }

  // Writes the waiting video packets whose duration is known; at the end
  // (end_pts >= 0) the last lasts until end_pts.
  void write_video(int64_t end_pts) {
    while (!waiting.empty()) {
      AVPacket* p = waiting.front();
      while (!submitted.empty() && submitted.front() < p->pts) submitted.pop_front();
      int64_t next;
      if (submitted.size() >= 2)
        next = submitted[1];
      else if (end_pts >= 0)
        next = end_pts;
      else
        break;
      p->duration = std::max<int64_t>(1, next - p->pts);
      if (!submitted.empty()) submitted.pop_front();
      waiting.pop_front();
      write(p, video, video_stream);
      av_packet_free(&p);
    }
  }

  void drain_video(int64_t end_pts = -1) {
    for (;;) {
      const int r = avcodec_receive_packet(video, packet);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
      if (r < 0) fail("video encoder", r);
      waiting.push_back(av_packet_clone(packet));
      av_packet_unref(packet);
    }
    write_video(end_pts);
  }

  void drain_audio() {
    for (;;) {
      const int r = avcodec_receive_packet(audio, packet);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
      if (r < 0) fail("sound encoder", r);
      write(packet, audio, audio_stream);
      av_packet_unref(packet);
    }
  }

  void send_sound(const int16_t* samples, int count) {
    sound->nb_samples = count;
    int r = av_frame_make_writable(sound);
    if (r < 0) fail("sound frame", r);
    if (format->samples == AV_SAMPLE_FMT_FLTP) {
      auto* out_samples = reinterpret_cast<float*>(sound->data[0]);
      for (int i = 0; i < count; ++i) out_samples[i] = static_cast<float>(samples[i]) / 32768.0f;
    } else {
      std::memcpy(sound->data[0], samples, static_cast<size_t>(count) * sizeof(int16_t));
    }
    sound->pts = samples_sent;
    samples_sent += count;
    r = avcodec_send_frame(audio, sound);
    if (r < 0) fail("sound encoder", r);
    drain_audio();
  }

  void add_sound(const int16_t* samples, size_t count) {
    const auto skip = static_cast<size_t>(std::min<int64_t>(sound_to_skip, static_cast<int64_t>(count)));
    samples += skip, count -= skip, sound_to_skip -= static_cast<int64_t>(skip);
    pending_sound.insert(pending_sound.end(), samples, samples + count);
    size_t at = 0;
    const auto size = static_cast<size_t>(audio_frame_size);
    for (; pending_sound.size() - at >= size; at += size) send_sound(pending_sound.data() + at, audio_frame_size);
    pending_sound.erase(pending_sound.begin(), pending_sound.begin() + static_cast<ptrdiff_t>(at));
  }

  // One frame into the file; a keyframe when the last one is key_every
  // or more before it.
  // The time between two of the picture's refreshes, in units; 0 at a
  // constant rate, where every frame is one of the file's own.
  int64_t refresh_period(const Picture& p) const {
    if (fps > 0) return 0;
    const ModeInfo* mode = find_mode(p.mode);
    return std::max<int64_t>(1, units / (mode ? mode->refresh_hz : 70));
  }

  // One frame into the file. A keyframe when the last one is key_every
  // before it, or nearly: a frame that is not a keyframe leaves at least
  // one of its refreshes before the next keyframe is due, for fill_still.
  void put(int64_t pts, const Picture& p, bool force_key = false) {
    const bool key = force_key || !have_key || pts - last_key >= key_every - refresh_period(p);
    if (key) last_key = pts, have_key = true;
    encode_picture(pts, p, key);
    ++frames;
  }

  // A still picture standing until `pts` is copied as a keyframe at least
  // every key_every units, so no stretch of the file is further from a
  // keyframe. The copies fall on the picture's own refreshes, as the show
  // would have shown it again: readers that guess a rate from the gaps
  // between frames (ffmpeg for MP4) then guess the show's.
  void fill_still(int64_t pts) {
    if (!have_last) return;
    const int64_t period = refresh_period(last);
    while (pts - last_key > key_every) {
      int64_t at = last_pts + (last_key + key_every - last_pts) / period * period;
      if (at <= last_pts) at = last_key + key_every;  // a key_every shorter than a refresh
      if (at >= pts) break;
      const Picture again = last;
      put(at, again, true);
      last_pts = at;
    }
  }

  void encode_picture(int64_t pts, const Picture& p, bool key) {
    int r = av_frame_make_writable(picture);
    if (r < 0) fail("picture", r);
    picture->pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    // FFV1 takes the scaled picture as it is (bgr0); the others have it
    // converted as it is scaled (picture_rows.h).
    const bool as_is = format->pixels == AV_PIX_FMT_BGR0;
    auto* dst = reinterpret_cast<uint32_t*>(picture->data[0]);
    const int dst_pitch = picture->linesize[0];

    // Only the rows that changed since the last frame are scaled again
    // (and converted), unless the mode changed.
    int first = 0, end = p.height;
    const bool same_shape = have_last && last.width == p.width && last.height == p.height;
    if (same_shape) {
      const std::vector<SourceRows> runs = changed_rows(last.image(), p.image());
      first = end = p.height;
      if (!runs.empty()) first = runs.front().first, end = runs.front().end;
    } else {
      scaler.configure(p.width, p.height, width, height);
      source.assign(static_cast<size_t>(p.width) * static_cast<size_t>(p.height), 0);
      if (as_is) scaler.clear_bars(dst, dst_pitch);
    }
    if (end > first) {
      const Image changed{p.width, end - first, p.pixels.data() + static_cast<size_t>(first) * p.width};
      convert_to_argb(changed, source.data() + static_cast<size_t>(first) * p.width, p.width * 4);
    }
    const RowSpan scaled = scaler.rows_for(first, end);
    // What goes into the frame: the scaled rows, in whole chroma row pairs;
    // after a change of mode, everything (the bars too).
    const RowSpan rows =
        same_shape ? RowSpan{scaled.first & ~1, std::min(height, (scaled.end + 1) & ~1)} : RowSpan{0, height};
    if (!rows.empty()) {
      // Bands of whole row pairs, one a thread; a few rows (a typed
      // letter, a line of the credits) on this thread alone, where waking
      // the others would cost more than they save.
      const int pairs = (rows.end - rows.first + 1) / 2, bands = pairs < 48 ? 1 : workers.bands();
      const auto job = [&](int band) {
        const RowSpan mine{rows.first + 2 * (pairs * band / bands),
                           std::min(rows.end, rows.first + 2 * (pairs * (band + 1) / bands))};
        if (mine.empty()) return;
        BandLines& own = lines[static_cast<size_t>(band)];
        if (as_is) {
          const RowSpan to_scale{std::max(mine.first, scaled.first), std::min(mine.end, scaled.end)};
          if (!to_scale.empty()) scaler.scale_rows(source.data(), p.width * 4, dst, dst_pitch, to_scale, own.blend);
        } else if (format->pixels == AV_PIX_FMT_GBRP) {
          scale_to_gbr(scaler, source.data(), p.width * 4, mine, picture, own);
        } else {
          scale_to_yuv420(scaler, source.data(), p.width * 4, mine, picture, own);
        }
      };
      if (bands == 1)
        job(0);
      else
        workers.run(job);
    }
    last = p;
    have_last = true;

    picture->pts = pts;
    submitted.push_back(pts);
    r = avcodec_send_frame(video, picture);
    if (r < 0) fail("video encoder", r);
    drain_video();
  }
};

int VideoEncoder::width_for(int height) { return 2 * static_cast<int>((2 * static_cast<int64_t>(height) + 1) / 3); }

VideoEncoder::VideoEncoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

VideoEncoder::~VideoEncoder() {
  // Not finished: the file is not one. A progress line drawn in place is
  // ended, so what is said next starts a line of its own.
  if (impl_ && !part_.empty()) {
    if (drawn_) std::fputc('\n', stderr);
    impl_.reset();
    if (!to_stdout_) ::unlink(part_.c_str());
  }
}

std::unique_ptr<VideoEncoder> VideoEncoder::open(const Options& options, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = "cannot write the video " + options.path + ": " + why;
    return nullptr;
  };
  const bool to_stdout = options.path == "-";
  const video_setup::Format* format = video_setup::format_of(
      options.container.empty() ? video_container_for(options.path) : options.container.c_str(), options.lossless);
  if (!format && options.lossless) return fail("only a .webm is made lossless on request (a .mkv always is)");
  if (!format) return fail(to_stdout ? "no format named" : "the name must end in .mkv, .mp4 or .webm");
  // The encoders' statistics would break into the progress line; their
  // errors come back as codes and are reported here.
  av_log_set_level(AV_LOG_ERROR);
  auto impl = std::make_unique<Impl>();
  Impl& m = *impl;
  m.format = format;
  m.height = options.height;
  m.width = width_for(options.height);
  m.fps = options.fps;
  m.hold_ns = std::llround(options.hold * 1e9);
  m.units = options.fps > 0 ? options.fps : time_base;
  m.key_every = std::max<int64_t>(1, std::llround(options.keyframe_interval * m.units));
  // Standard output is no file of ours: written as it comes, never renamed.
  const std::string part = to_stdout ? "standard output" : options.path + ".part";
  auto unlink_part = [&] {
    if (!to_stdout) ::unlink(part.c_str());
  };

  m.part = part;
  std::string why = video_setup::open_container(*format, to_stdout, part, &m.out);
  if (why.empty()) why = video_setup::open_video(*format, options, m.width, m.height, m.units, m.out, &m.video);
  if (why.empty()) why = video_setup::open_audio(*format, m.out, &m.audio, &m.lead_in);
  if (why.empty())
    why = video_setup::add_streams(m.out, m.video, m.audio, m.lead_in, &m.video_stream, &m.audio_stream);
  if (why.empty()) why = m.allocate_frames();
  if (!why.empty()) return fail(why);

  if (to_stdout) {
    m.file.fd = STDOUT_FILENO;
    m.file.owned = false;
  } else {
    m.file.fd = open_locked_part(part);
    if (m.file.fd < 0) {
      if (errno == EWOULDBLOCK)
        return fail("another run is writing it (it holds the lock on " + part + ")");
      return fail(part + ": " + std::strerror(errno));
    }
  }
  why = video_setup::start_writing(*format, to_stdout, m.out, &m.file);
  if (!why.empty()) {
    impl.reset();
    unlink_part();
    return fail(why);
  }
  m.header_written = true;

  std::unique_ptr<VideoEncoder> encoder(new VideoEncoder(std::move(impl)));
  encoder->path_ = options.path;
  encoder->part_ = part;
  encoder->to_stdout_ = to_stdout;
  encoder->show_offset_ns_ = options.show_offset_ns;
  encoder->progress_ = options.progress;
  encoder->tty_ = isatty(STDERR_FILENO) == 1;
  encoder->started_ = encoder->last_progress_ = std::chrono::steady_clock::now();
  return encoder;
}

void VideoEncoder::frame(int64_t t_ns, const Picture& picture, int scene) {
  Impl& m = *impl_;
  if (scene > 0) scene_ = scene;  // 0: after the end
  if (scene > 0 && (m.scene_starts.empty() || m.scene_starts.back().first != scene))
    m.scene_starts.emplace_back(scene, m.scene_starts.empty() ? 0 : t_ns);
  if (m.fps > 0) {
    // Each frame of the constant rate shows the picture standing at its
    // moment: this one from t_ns on (the first from 0, see frame_sink.h).
    while (m.have_standing &&
           static_cast<__int128>(m.next_slot) * 1'000'000'000 < static_cast<__int128>(t_ns) * m.fps) {
      m.put(m.next_slot, m.standing);
      m.last_pts = m.next_slot++;
    }
    m.standing = picture;
    m.have_standing = true;
  } else {
    int64_t pts = (static_cast<__int128>(t_ns) * time_base + 500'000'000) / 1'000'000'000;
    // Frames come at distinct times from 0 (see frame_sink.h), but two
    // close ones can round to one tick of the time base: the later takes
    // the next.
    if (pts <= m.last_pts) pts = m.last_pts + 1;
    m.fill_still(pts);
    m.put(pts, picture);
    m.last_pts = pts;
  }
  frames_ = m.frames;
  show_progress(t_ns, false);
}

void VideoEncoder::sound(const std::vector<int16_t>& samples, int64_t until_ns) {
  impl_->add_sound(samples.data(), samples.size());
  (void)until_ns;
}

void VideoEncoder::show_progress(int64_t t_ns, bool last, bool complete) {
  // The empty page at 0 is no progress to speak of.
  if (!progress_ || (!last && t_ns == 0)) return;
  const auto now = std::chrono::steady_clock::now();
  // In place on a terminal, ten times a second; elsewhere a line a scene.
  if (!last) {
    if (tty_ && now - last_progress_ < std::chrono::milliseconds(100)) return;
    if (!tty_ && scene_ == scene_shown_) return;
  }
  last_progress_ = now;
  scene_shown_ = scene_;
  const double wall = std::chrono::duration<double>(now - started_).count();
  const double done = static_cast<double>(t_ns + show_offset_ns_) / 1e9;
  const int scenes = static_cast<int>(show_scenes().size());
  constexpr int cell = 4;
  const int scene = std::clamp(scene_, 1, scenes);
  // The bar is full only for a show that ran to its end; one that stopped
  // ends where it did, and says so.
  const bool full = last && complete && !ends_early_;
  const int filled = full ? scenes * cell : (scene - 1) * cell;
  std::string bar(scenes * cell, ' ');
  std::fill(bar.begin(), bar.begin() + filled, '=');
  if (!full) bar[static_cast<size_t>(filled)] = last ? '|' : '>';
  char line[200];
  std::snprintf(line, sizeof line, "video [%s] %s %d of %d, %.2f s of the show, %.1fx real time", bar.c_str(),
                last && !complete ? "stopped in scene" : "scene", full ? scenes : scene, scenes, done,
                wall > 0 ? done / wall : 0.0);
  drawn_ = tty_ && !last;
  if (tty_)
    std::fprintf(stderr, "\r%s\x1b[K%s", line, last ? "\n" : "");
  else
    std::fprintf(stderr, "%s\n", line);
}

bool VideoEncoder::finish(int64_t end_ns, bool complete, std::string* error, std::string* note) {
  Impl& m = *impl_;
  try {
    if (!m.have_last && !m.have_standing) frame(0, Picture{0, 640, 400, std::vector<uint8_t>(640 * 400, 0)}, 1);
    // The last picture stands a while after the end, with silence.
    const int64_t video_end_ns = end_ns + m.hold_ns;
    int64_t end_pts;
    if (m.fps > 0) {
      while (m.next_slot == 0 ||
             static_cast<__int128>(m.next_slot) * 1'000'000'000 < static_cast<__int128>(video_end_ns) * m.fps) {
        m.put(m.next_slot, m.standing);
        m.last_pts = m.next_slot++;
      }
      end_pts = m.next_slot;
    } else {
      end_pts = (static_cast<__int128>(video_end_ns) * time_base + 500'000'000) / 1'000'000'000;
      end_pts = std::max(end_pts, m.last_pts + 1);
      m.fill_still(end_pts);
    }
    frames_ = m.frames;
    const auto silence = static_cast<size_t>((static_cast<__int128>(m.hold_ns) * Synth::sample_rate + 500'000'000) /
                                             1'000'000'000);
    if (silence) {
      const std::vector<int16_t> zeros(silence, 0);
      m.add_sound(zeros.data(), zeros.size());
    }
    // The sound's last part, shorter than a frame where the encoder takes
    // that, else filled out with silence.
    if (!m.pending_sound.empty()) {
      if (m.audio->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) {
        m.send_sound(m.pending_sound.data(), static_cast<int>(m.pending_sound.size()));
      } else {
        m.pending_sound.resize(static_cast<size_t>(m.audio_frame_size), 0);
        m.send_sound(m.pending_sound.data(), m.audio_frame_size);
      }
      m.pending_sound.clear();
    }
    int r = avcodec_send_frame(m.audio, nullptr);
    if (r < 0) Impl::fail("sound encoder", r);
    m.drain_audio();
    r = avcodec_send_frame(m.video, nullptr);
    if (r < 0) Impl::fail("video encoder", r);
    m.drain_video(end_pts);
    m.write_chapters(video_end_ns);
    r = av_write_trailer(m.out);
    if (r < 0) m.fail_writing(r);
    r = m.close_file();
    if (r < 0) m.fail_writing(r);
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    if (drawn_) std::fputc('\n', stderr);
    impl_.reset();
    if (!to_stdout_) ::unlink(part_.c_str());
    part_.clear();
    return false;
  }
  show_progress(end_ns, true, complete);
  impl_.reset();
  if (to_stdout_) {
    // Nothing to rename: the reader has had it all as it came.
    if (!complete && note) *note = "the show did not end: the video on standard output stops where it did";
  } else if (complete) {
    if (std::rename(part_.c_str(), path_.c_str()) != 0) {
      if (error) *error = "video: cannot rename " + part_ + ": " + std::strerror(errno);
      ::unlink(part_.c_str());
      part_.clear();
      return false;
    }
  } else {
    // A show cut short is no video anyone asked to keep: nothing stands
    // under the name, and no .part that looks like one.
    ::unlink(part_.c_str());
    if (note) *note = "the show did not end: " + path_ + " is not written";
  }
  part_.clear();
  return true;
}

}  // namespace whisker
