#include "host/recorder/video/video_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <stdexcept>

#include "host/common/palette.h"
#include "host/files/output_file.h"
#include "host/common/synth.h"
#include "host/recorder/video/video_format.h"
#include "scenes/scene_list.h"

namespace whisker {

namespace {

std::string av_message(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

// The video file as a descriptor of our own. Its name is a file's name
// whatever it holds ("tcp://...", "pipe:1", "show-12:34"): libavformat
// would read a scheme in it and write elsewhere. It writes through these.
struct VideoFile {
  int fd = -1;
  bool owned = true;  // ours to close; standard output is not
};

int write_to_file(void* opaque, uint8_t* data, int size) {
  const int fd = static_cast<VideoFile*>(opaque)->fd;
  int left = size;
  while (left > 0) {
    const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return AVERROR(n < 0 ? errno : EIO);
    data += n;
    left -= static_cast<int>(n);
  }
  return size;
}

int64_t seek_in_file(void* opaque, int64_t offset, int whence) {
  const int fd = static_cast<VideoFile*>(opaque)->fd;
  if (whence == AVSEEK_SIZE) {
    struct stat st {};
    return fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : AVERROR(errno);
  }
  const off_t at = ::lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(errno) : static_cast<int64_t>(at);
}

// "file:" and the name made absolute: libavformat reopens the file by its
// URL to read it back (an MP4's index moved to the front), and that must be
// this file, however the name reads.
std::string file_url(const std::string& path) {
  if (!path.empty() && path[0] == '/') return "file:" + path;
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return "file:" + path;
  return std::string("file:") + cwd + "/" + path;
}

struct Format {
  const char* container;
  const char* video_codec;
  AVPixelFormat pixels;
  const char* audio_codec;
  AVSampleFormat samples;
  int64_t audio_bit_rate;  // 0: lossless
};

// bgr0 is the byte order of our 0xAARRGGBB words in memory, so the lossless
// file takes the scaled picture as it is.
const Format formats[] = {
    {"matroska", "ffv1", AV_PIX_FMT_BGR0, "flac", AV_SAMPLE_FMT_S16, 0},
    {"mp4", "libx264", AV_PIX_FMT_YUV420P, "aac", AV_SAMPLE_FMT_FLTP, 128000},
    {"webm", "libvpx-vp9", AV_PIX_FMT_YUV420P, "libopus", AV_SAMPLE_FMT_S16, 96000},
};

// A lossless WebM: VP9's lossless mode in planar RGB (profile 1, 4:4:4),
// which browsers decode to the very pixels. WebM takes no lossless sound.
const Format lossless_webm = {"webm", "libvpx-vp9", AV_PIX_FMT_GBRP, "libopus", AV_SAMPLE_FMT_S16, 96000};

const Format* format_of(const char* container, bool lossless) {
  if (lossless) return container && std::strcmp(container, "webm") == 0 ? &lossless_webm : nullptr;
  for (const Format& f : formats)
    if (container && std::strcmp(container, f.container) == 0) return &f;
  return nullptr;
}

// Rows first_row .. end_row - 1 of the 0xAARRGGBB picture as planar RGB in
// the order ffmpeg keeps it: G, B, R.
void rgb_rows_to_gbr(const uint32_t* rgb, int width, int first_row, int end_row, AVFrame* f) {
  for (int y = first_row; y < end_row; ++y) {
    const uint32_t* in = rgb + static_cast<ptrdiff_t>(y) * width;
    uint8_t* g = f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0];
    uint8_t* b = f->data[1] + static_cast<ptrdiff_t>(y) * f->linesize[1];
    uint8_t* r = f->data[2] + static_cast<ptrdiff_t>(y) * f->linesize[2];
    for (int x = 0; x < width; ++x) {
      const uint32_t c = in[x];
      g[x] = static_cast<uint8_t>(c >> 8);
      b[x] = static_cast<uint8_t>(c);
      r[x] = static_cast<uint8_t>(c >> 16);
    }
  }
}

// BT.709, studio range, in 16 fraction bits: what players assume for HD
// and what the file says it is. Rows first_row .. end_row - 1, both even.
// Plain loops over plain arrays, so the compiler makes them wide.
void rgb_rows_to_yuv420(const uint32_t* rgb, int width, int first_row, int end_row, AVFrame* f) {
  for (int y = first_row; y < end_row; y += 2) {
    const uint32_t* r0 = rgb + static_cast<ptrdiff_t>(y) * width;
    const uint32_t* r1 = r0 + width;
    for (int k = 0; k < 2; ++k) {
      const uint32_t* in = k ? r1 : r0;
      uint8_t* out = f->data[0] + static_cast<ptrdiff_t>(y + k) * f->linesize[0];
      for (int x = 0; x < width; ++x) {
        const uint32_t c = in[x];
        out[x] = static_cast<uint8_t>(
            16 + ((11966 * (c >> 16 & 0xFF) + 40254 * (c >> 8 & 0xFF) + 4064 * (c & 0xFF) + 32768) >> 16));
      }
    }
    uint8_t* u = f->data[1] + static_cast<ptrdiff_t>(y / 2) * f->linesize[1];
    uint8_t* v = f->data[2] + static_cast<ptrdiff_t>(y / 2) * f->linesize[2];
    for (int x = 0; x < width / 2; ++x) {
      const uint32_t a = r0[2 * x], b = r0[2 * x + 1], c = r1[2 * x], d = r1[2 * x + 1];
      const int rs = static_cast<int>((a >> 16 & 0xFF) + (b >> 16 & 0xFF) + (c >> 16 & 0xFF) + (d >> 16 & 0xFF));
      const int gs = static_cast<int>((a >> 8 & 0xFF) + (b >> 8 & 0xFF) + (c >> 8 & 0xFF) + (d >> 8 & 0xFF));
      const int bs = static_cast<int>((a & 0xFF) + (b & 0xFF) + (c & 0xFF) + (d & 0xFF));
      // The four pixels' sums: a quarter of the coefficient each. Each
      // chroma sample is its 2x2 block's mean (centre-sited).
      u[x] = static_cast<uint8_t>(128 + ((-6596 * rs - 22188 * gs + 28784 * bs + (1 << 17)) >> 18));
      v[x] = static_cast<uint8_t>(128 + ((28784 * rs - 26145 * gs - 2639 * bs + (1 << 17)) >> 18));
    }
  }
}

// The caller and a few threads, each taking one band of a frame's rows.
class BandWorkers {
 public:
  explicit BandWorkers(int bands) : bands_(bands) {
    for (int i = 1; i < bands; ++i) threads_.emplace_back([this, i] { work(i); });
  }
  ~BandWorkers() {
    {
      std::lock_guard<std::mutex> lock(m_);
      stop_ = true;
    }
    go_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  BandWorkers(const BandWorkers&) = delete;
  BandWorkers& operator=(const BandWorkers&) = delete;
  int bands() const { return bands_; }

  // job(band) for every band; returns when all are done. Jobs must not
  // throw.
  void run(const std::function<void(int)>& job) {
    {
      std::lock_guard<std::mutex> lock(m_);
      job_ = &job;
      pending_ = bands_ - 1;
      ++generation_;
    }
    go_.notify_all();
    job(0);
    std::unique_lock<std::mutex> lock(m_);
    done_.wait(lock, [&] { return pending_ == 0; });
    job_ = nullptr;
  }

 private:
  void work(int band) {
    uint64_t seen = 0;
    for (;;) {
      const std::function<void(int)>* job;
      {
        std::unique_lock<std::mutex> lock(m_);
        go_.wait(lock, [&] { return stop_ || generation_ != seen; });
        if (stop_) return;
        seen = generation_;
        job = job_;
      }
      (*job)(band);
      {
        std::lock_guard<std::mutex> lock(m_);
        --pending_;
      }
      done_.notify_one();
    }
  }

  int bands_;
  std::vector<std::thread> threads_;
  std::mutex m_;
  std::condition_variable go_, done_;
  const std::function<void(int)>* job_ = nullptr;
  uint64_t generation_ = 0;
  int pending_ = 0;
  bool stop_ = false;
};

}  // namespace

struct VideoEncoder::Impl {
  const Format* format = nullptr;
  std::string part;  // the file being written, as named in messages
  VideoFile file;    // its descriptor, written through out->pb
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

  // The scaled picture (0xAARRGGBB); the lossless file encodes it as it is,
  // the others are converted from it.
  std::vector<uint32_t> canvas;
  std::vector<uint32_t> source;  // the frame's picture in 0xAARRGGBB
  SharpScaler scaler;
  BandWorkers workers{8};
  std::vector<std::vector<uint32_t>> scratch = std::vector<std::vector<uint32_t>>(8);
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
  int lead_in = 0;  // silent samples put before the show's sound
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
    const bool lossless = format->pixels == AV_PIX_FMT_BGR0;
    uint32_t* dst = lossless ? reinterpret_cast<uint32_t*>(picture->data[0]) : canvas.data();
    const int dst_pitch = lossless ? picture->linesize[0] : width * 4;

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
      scaler.clear_bars(dst, dst_pitch);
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
      // Bands of whole row pairs, one a thread.
      const int pairs = (rows.end - rows.first + 1) / 2, bands = workers.bands();
      workers.run([&](int band) {
        const RowSpan mine{rows.first + 2 * (pairs * band / bands),
                           std::min(rows.end, rows.first + 2 * (pairs * (band + 1) / bands))};
        if (mine.empty()) return;
        const RowSpan to_scale{std::max(mine.first, scaled.first), std::min(mine.end, scaled.end)};
        if (!to_scale.empty())
          scaler.scale_rows(source.data(), p.width * 4, dst, dst_pitch, to_scale, scratch[static_cast<size_t>(band)]);
        if (format->pixels == AV_PIX_FMT_GBRP)
          rgb_rows_to_gbr(canvas.data(), width, mine.first, mine.end, picture);
        else if (!lossless)
          rgb_rows_to_yuv420(canvas.data(), width, mine.first, mine.end, picture);
      });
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
  const Format* format = format_of(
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
  int r = avformat_alloc_output_context2(&m.out, nullptr, format->container,
                                         to_stdout ? "pipe:" : file_url(part).c_str());
  if (r < 0 || !m.out) return fail(av_message(r));
  // No library versions or random identifiers in the file: the same show
  // gives the same bytes.
  m.out->flags |= AVFMT_FLAG_BITEXACT;
  // The picture starts at 0, whatever the sound encoder's lead-in: the
  // containers keep that lead-in themselves (an edit list, CodecDelay).
  m.out->avoid_negative_ts = AVFMT_AVOID_NEG_TS_DISABLED;

  const AVCodec* vc = avcodec_find_encoder_by_name(format->video_codec);
  const AVCodec* ac = avcodec_find_encoder_by_name(format->audio_codec);
  if (!vc) return fail(std::string("this libavcodec has no ") + format->video_codec + " encoder");
  if (!ac) return fail(std::string("this libavcodec has no ") + format->audio_codec + " encoder");

  m.video = avcodec_alloc_context3(vc);
  m.audio = avcodec_alloc_context3(ac);
  m.picture = av_frame_alloc();
  m.sound = av_frame_alloc();
  m.packet = av_packet_alloc();
  if (!m.video || !m.audio || !m.picture || !m.sound || !m.packet) return fail("out of memory");

  AVCodecContext* v = m.video;
  v->width = m.width;
  v->height = m.height;
  v->pix_fmt = format->pixels;
  v->time_base = {1, m.units};
  // The show's refresh (70 Hz but in the 480-line mode), or the constant
  // rate: what the encoders plan by and the file declares.
  v->framerate = {m.fps > 0 ? m.fps : 70, 1};
  v->sample_aspect_ratio = {1, 1};
  v->flags |= AV_CODEC_FLAG_BITEXACT;
  if (m.out->oformat->flags & AVFMT_GLOBALHEADER) v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* vopts = nullptr;
  const std::string video_codec = format->video_codec;
  if (video_codec == "ffv1") {
    // Version 3 with slices: encoded in parallel, each slice checked.
    v->level = 3;
    // FFV1 makes a keyframe every gop_size frames, whatever the frame's
    // time: only every frame a keyframe bounds the time between two. It
    // costs about a tenth more bytes (the coder's state starts afresh).
    v->gop_size = 1;
    // What the picture is: sRGB, full range.
    v->color_range = AVCOL_RANGE_JPEG;
    v->colorspace = AVCOL_SPC_RGB;
    v->color_primaries = AVCOL_PRI_BT709;
    v->color_trc = AVCOL_TRC_IEC61966_2_1;
    v->thread_count = 8;
    av_dict_set(&vopts, "slices", "16", 0);
    av_dict_set(&vopts, "slicecrc", "1", 0);
  } else {
    if (format->pixels == AV_PIX_FMT_GBRP) {
      // The picture as it is: sRGB, full range, no matrix.
      v->color_range = AVCOL_RANGE_JPEG;
      v->colorspace = AVCOL_SPC_RGB;
      v->color_primaries = AVCOL_PRI_BT709;
      v->color_trc = AVCOL_TRC_IEC61966_2_1;
    } else {
      v->color_range = AVCOL_RANGE_MPEG;
      v->colorspace = AVCOL_SPC_BT709;
      v->color_primaries = AVCOL_PRI_BT709;
      v->color_trc = AVCOL_TRC_BT709;
      v->chroma_sample_location = AVCHROMA_LOC_CENTER;  // each chroma sample is its 2x2 block's mean
    }
    // Keyframes come by time (put); the encoders' own count of frames
    // only as a last resort.
    v->gop_size = 100000;
    // A fixed number of threads, so that the file is the same on any
    // machine.
    v->thread_count = 8;
    // Each packet is one frame in order: its duration is the time to the
    // next frame.
    v->max_b_frames = 0;
    if (video_codec == "libx264") {
      // superfast: about a fifth less work than veryfast for two thirds
      // more bytes; the show's flat colours stay clean at crf 18.
      av_dict_set(&vopts, "preset", options.preset.empty() ? "superfast" : options.preset.c_str(), 0);
      av_dict_set(&vopts, "crf", options.crf >= 0 ? std::to_string(options.crf).c_str() : "18", 0);
      av_dict_set(&vopts, "forced-idr", "1", 0);
    } else {
      // realtime at cpu-used 8 encodes the show faster than it plays;
      // good and best take their time for fewer bytes.
      const std::string deadline = options.preset.empty() ? "realtime" : options.preset;
      av_dict_set(&vopts, "deadline", deadline.c_str(), 0);
      av_dict_set(&vopts, "cpu-used", deadline == "realtime" ? "8" : deadline == "good" ? "4" : "0", 0);
      av_dict_set(&vopts, "row-mt", "1", 0);
      av_dict_set(&vopts, "lag-in-frames", "0", 0);
      if (format->pixels == AV_PIX_FMT_GBRP) {
        av_dict_set(&vopts, "lossless", "1", 0);
      } else {
        av_dict_set(&vopts, "crf", options.crf >= 0 ? std::to_string(options.crf).c_str() : "30", 0);
        av_dict_set(&vopts, "b", "0", 0);
      }
    }
  }
  r = avcodec_open2(v, vc, &vopts);
  av_dict_free(&vopts);
  if (r < 0) return fail(std::string("cannot open the ") + format->video_codec + " encoder: " + av_message(r));

  AVCodecContext* a = m.audio;
  a->sample_rate = Synth::sample_rate;
  a->sample_fmt = format->samples;
  av_channel_layout_default(&a->ch_layout, 1);
  a->time_base = {1, Synth::sample_rate};
  a->bit_rate = format->audio_bit_rate;
  a->flags |= AV_CODEC_FLAG_BITEXACT;
  if (m.out->oformat->flags & AVFMT_GLOBALHEADER) a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  r = avcodec_open2(a, ac, nullptr);
  if (r < 0) return fail(std::string("cannot open the ") + format->audio_codec + " encoder: " + av_message(r));
  m.audio_frame_size = a->frame_size > 0 ? a->frame_size : 4096;
  if (format->container == std::string("webm")) {
    // Opus's lead-in (6.5 ms) stands in the stream at times before 0, where
    // every reader puts it, instead of as a CodecDelay with a pre-skip:
    // ffmpeg's Matroska writer keeps the delay but not the shift that goes
    // with it, so a copy of the stream (-c copy) would play 7 ms early.
    // Made 7 ms with silence, a whole number of Matroska's milliseconds, so
    // the block times are exact.
    m.lead_in = 24;
  }

  m.video_stream = avformat_new_stream(m.out, nullptr);
  m.audio_stream = avformat_new_stream(m.out, nullptr);
  if (!m.video_stream || !m.audio_stream) return fail("out of memory");
  avcodec_parameters_from_context(m.video_stream->codecpar, v);
  avcodec_parameters_from_context(m.audio_stream->codecpar, a);
  if (m.lead_in) {
    AVCodecParameters* cp = m.audio_stream->codecpar;
    cp->initial_padding = 0;
    if (cp->extradata_size >= 12 && std::memcmp(cp->extradata, "OpusHead", 8) == 0)
      cp->extradata[10] = cp->extradata[11] = 0;  // the pre-skip
  }
  m.video_stream->time_base = v->time_base;
  // Matroska states it as the frames' default duration, which readers take
  // as the stream's rate.
  m.video_stream->avg_frame_rate = v->framerate;
  m.audio_stream->time_base = a->time_base;

  m.picture->format = v->pix_fmt;
  m.picture->width = v->width;
  m.picture->height = v->height;
  m.sound->format = a->sample_fmt;
  m.sound->sample_rate = a->sample_rate;
  m.sound->nb_samples = m.audio_frame_size;
  av_channel_layout_copy(&m.sound->ch_layout, &a->ch_layout);
  if (av_frame_get_buffer(m.picture, 0) < 0 || av_frame_get_buffer(m.sound, 0) < 0) return fail("out of memory");
  if (m.lead_in) {
    m.samples_sent = -m.lead_in;
    m.pending_sound.assign(static_cast<size_t>(m.lead_in), 0);
  }
  if (format->pixels != AV_PIX_FMT_BGR0) m.canvas.assign(static_cast<size_t>(m.width) * m.height, 0xFF000000u);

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
  constexpr int io_buffer_size = 1 << 16;
  auto* io_buffer = static_cast<unsigned char*>(av_malloc(io_buffer_size));
  // A stream is never sought in, even where standard output is a file:
  // the same bytes whatever it goes to, each written once.
  if (io_buffer)
    m.out->pb = avio_alloc_context(io_buffer, io_buffer_size, 1, &m.file, nullptr, write_to_file,
                                   to_stdout ? nullptr : seek_in_file);
  if (!m.out->pb) {
    av_free(io_buffer);
    impl.reset();
    unlink_part();
    return fail("out of memory");
  }
  m.out->flags |= AVFMT_FLAG_CUSTOM_IO;
  AVDictionary* mux = nullptr;
  if (std::string(format->container) == "mp4") {
    // A file: its index moved to the front, so sharing sites start playing
    // before the whole file is in. A stream: an index without samples,
    // then fragments that each start at a keyframe; the index waits for
    // the first fragment (delay_moov), so that it knows the sound's lead-in
    // and cuts it with an edit list, as the file does (else the sound
    // would play 21 ms late).
    av_dict_set(&mux, "movflags", to_stdout ? "+frag_keyframe+empty_moov+delay_moov+default_base_moof" : "+faststart", 0);
  }
  r = avformat_write_header(m.out, &mux);
  av_dict_free(&mux);
  if (r < 0) {
    impl.reset();
    unlink_part();
    return fail(to_stdout && r == AVERROR(EPIPE) ? "its reader closed standard output" : av_message(r));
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
