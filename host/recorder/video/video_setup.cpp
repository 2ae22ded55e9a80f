#include "host/recorder/video/video_setup.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/common/synth.h"

namespace whisker::video_setup {

std::string av_message(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

namespace {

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

// Settings for either lossy encoder, and what the picture is.
void set_colours(const Format& format, AVCodecContext* v) {
  if (format.pixels == AV_PIX_FMT_GBRP || format.pixels == AV_PIX_FMT_BGR0) {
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
}

void ffv1_settings(AVCodecContext* v, AVDictionary** opts) {
  // Version 3 with slices: encoded in parallel, each slice checked.
  v->level = 3;
  // FFV1 makes a keyframe every gop_size frames, whatever the frame's
  // time: only every frame a keyframe bounds the time between two. It
  // costs about a tenth more bytes (the coder's state starts afresh).
  v->gop_size = 1;
  v->thread_count = 8;
  av_dict_set(opts, "slices", "16", 0);
  av_dict_set(opts, "slicecrc", "1", 0);
}

void x264_settings(const VideoEncoder::Options& options, AVDictionary** opts) {
  // Sized for publishing: veryfast at crf 16 makes the paced show at 1080
  // lines in 203 KiB a second of it, at 48.5 dB against the lossless file
  // (superfast at crf 18: 295 KiB at 49.4 dB); it costs a fifth more work
  // than superfast, medium twice it for no fewer bytes at this quality.
  av_dict_set(opts, "preset", options.preset.empty() ? "veryfast" : options.preset.c_str(), 0);
  av_dict_set(opts, "crf", options.crf >= 0 ? std::to_string(options.crf).c_str() : "16", 0);
  av_dict_set(opts, "forced-idr", "1", 0);
}

void vp9_settings(const Format& format, const VideoEncoder::Options& options, AVDictionary** opts) {
  // By default realtime at cpu-used 6: the paced show at 1080 lines in
  // 185 KiB a second of it at 48.1 dB against the lossless file, for a
  // tenth more work than cpu-used 8 (--preset realtime, the quickest: 241
  // KiB at 47.3); good (cpu-used 4) makes 125 KiB at 49.9 for four times
  // the work, best far longer. The lossless file is realtime at 8: the
  // slower steps cost many times as long for a few bytes fewer.
  const bool lossless = format.pixels == AV_PIX_FMT_GBRP;
  const std::string deadline = options.preset.empty() ? "realtime" : options.preset;
  const char* cpu = options.preset.empty() && !lossless ? "6"
                    : deadline == "realtime"             ? "8"
                    : deadline == "good"                 ? "4"
                                                         : "0";
  av_dict_set(opts, "deadline", deadline.c_str(), 0);
  av_dict_set(opts, "cpu-used", cpu, 0);
  av_dict_set(opts, "row-mt", "1", 0);
  av_dict_set(opts, "lag-in-frames", "0", 0);
  if (lossless) {
    av_dict_set(opts, "lossless", "1", 0);
  } else {
    av_dict_set(opts, "crf", options.crf >= 0 ? std::to_string(options.crf).c_str() : "30", 0);
    av_dict_set(opts, "b", "0", 0);
  }
}

}  // namespace

const Format* format_of(const char* container, bool lossless) {
  if (lossless) return container && std::strcmp(container, "webm") == 0 ? &lossless_webm : nullptr;
  for (const Format& f : formats)
    if (container && std::strcmp(container, f.container) == 0) return &f;
  return nullptr;
}

std::string open_container(const Format& format, bool to_stdout, const std::string& part, AVFormatContext** out) {
  const int r =
      avformat_alloc_output_context2(out, nullptr, format.container, to_stdout ? "pipe:" : file_url(part).c_str());
  if (r < 0 || !*out) return av_message(r);
  // No library versions or random identifiers in the file: the same show
  // gives the same bytes.
  (*out)->flags |= AVFMT_FLAG_BITEXACT;
  // The picture starts at 0, whatever the sound encoder's lead-in: the
  // containers keep that lead-in themselves (an edit list, CodecDelay).
  (*out)->avoid_negative_ts = AVFMT_AVOID_NEG_TS_DISABLED;
  return "";
}

std::string open_video(const Format& format, const VideoEncoder::Options& options, int width, int height, int units,
                       const AVFormatContext* out, AVCodecContext** video) {
  const AVCodec* vc = avcodec_find_encoder_by_name(format.video_codec);
  if (!vc) return std::string("this libavcodec has no ") + format.video_codec + " encoder";
  AVCodecContext* v = *video = avcodec_alloc_context3(vc);
  if (!v) return "out of memory";
  v->width = width;
  v->height = height;
  v->pix_fmt = format.pixels;
  v->time_base = {1, units};
  // The show's refresh (70 Hz but in the 480-line mode), or the constant
  // rate: what the encoders plan by and the file declares.
  v->framerate = {options.fps > 0 ? options.fps : 70, 1};
  v->sample_aspect_ratio = {1, 1};
  v->flags |= AV_CODEC_FLAG_BITEXACT;
  if (out->oformat->flags & AVFMT_GLOBALHEADER) v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  set_colours(format, v);
  AVDictionary* opts = nullptr;
  const std::string codec = format.video_codec;
  if (codec == "ffv1") {
    ffv1_settings(v, &opts);
  } else {
    // Keyframes come by time (put); the encoders' own count of frames
    // only as a last resort.
    v->gop_size = 100000;
    // A fixed number of threads, so that the file is the same on any
    // machine.
    v->thread_count = 8;
    // Each packet is one frame in order: its duration is the time to the
    // next frame.
    v->max_b_frames = 0;
    if (codec == "libx264")
      x264_settings(options, &opts);
    else
      vp9_settings(format, options, &opts);
  }
  const int r = avcodec_open2(v, vc, &opts);
  av_dict_free(&opts);
  if (r < 0) return std::string("cannot open the ") + format.video_codec + " encoder: " + av_message(r);
  return "";
}

std::string open_audio(const Format& format, const AVFormatContext* out, AVCodecContext** audio, int* lead_in) {
  const AVCodec* ac = avcodec_find_encoder_by_name(format.audio_codec);
  if (!ac) return std::string("this libavcodec has no ") + format.audio_codec + " encoder";
  AVCodecContext* a = *audio = avcodec_alloc_context3(ac);
  if (!a) return "out of memory";
  a->sample_rate = Synth::sample_rate;
  a->sample_fmt = format.samples;
  av_channel_layout_default(&a->ch_layout, 1);
  a->time_base = {1, Synth::sample_rate};
  a->bit_rate = format.audio_bit_rate;
  a->flags |= AV_CODEC_FLAG_BITEXACT;
  if (out->oformat->flags & AVFMT_GLOBALHEADER) a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  const int r = avcodec_open2(a, ac, nullptr);
  if (r < 0) return std::string("cannot open the ") + format.audio_codec + " encoder: " + av_message(r);
  // Opus's lead-in (6.5 ms: the encoder gives back its input that much
  // later) stands in the place of the show's first 6.5 ms, which it leaves
  // out: the stream starts at 0 with nothing to skip, its first sample the
  // show's first. Declared as a pre-skip (Matroska's CodecDelay) it would
  // start 7 ms before 0, where chromium cannot play it from the plain
  // embed, and ffmpeg 5's Matroska writer keeps the delay but not the shift
  // that goes with it (a -c copy plays 7 ms early). The show starts in
  // silence, so nothing is lost there; a stretch from later in the show
  // loses its first 6.5 ms of sound.
  *lead_in = format.audio_codec == std::string("libopus") ? a->initial_padding : 0;
  return "";
}

std::string add_streams(AVFormatContext* out, const AVCodecContext* video, const AVCodecContext* audio, int lead_in,
                        AVStream** video_stream, AVStream** audio_stream) {
  AVStream* vs = *video_stream = avformat_new_stream(out, nullptr);
  AVStream* as = *audio_stream = avformat_new_stream(out, nullptr);
  if (!vs || !as) return "out of memory";
  avcodec_parameters_from_context(vs->codecpar, video);
  avcodec_parameters_from_context(as->codecpar, audio);
  if (lead_in) {
    // Nothing to skip: the lead-in is the show's own start (open_audio).
    AVCodecParameters* cp = as->codecpar;
    cp->initial_padding = 0;
    if (cp->extradata_size >= 12 && std::memcmp(cp->extradata, "OpusHead", 8) == 0)
      cp->extradata[10] = cp->extradata[11] = 0;  // the pre-skip
  }
  vs->time_base = video->time_base;
  // A constant rate is stated (Matroska: as the frames' default duration).
  // A variable one is not: Matroska has no average apart from that
  // duration, which readers take as every frame's length and as the rate
  // (a 70 Hz one would say 70 frames a second of a show that averages 34;
  // the true mean, ffmpeg's copies would be made at it and lose frames).
  // Without it readers guess a rate from the first frames' times and state
  // no average. An MP4 states every frame's length: readers take the true
  // average from it, whatever is said here.
  const bool variable = video->time_base.den != video->framerate.num || video->time_base.num != video->framerate.den;
  vs->avg_frame_rate = variable && std::strcmp(out->oformat->name, "mp4") != 0 ? AVRational{0, 1} : video->framerate;
  as->time_base = audio->time_base;
  return "";
}

std::string start_writing(const Format& format, bool to_stdout, AVFormatContext* out, VideoFile* file) {
  constexpr int io_buffer_size = 1 << 16;
  auto* io_buffer = static_cast<unsigned char*>(av_malloc(io_buffer_size));
  // A stream is never sought in, even where standard output is a file:
  // the same bytes whatever it goes to, each written once.
  if (io_buffer)
    out->pb = avio_alloc_context(io_buffer, io_buffer_size, 1, file, nullptr, write_to_file,
                                 to_stdout ? nullptr : seek_in_file);
  if (!out->pb) {
    av_free(io_buffer);
    return "out of memory";
  }
  out->flags |= AVFMT_FLAG_CUSTOM_IO;
  AVDictionary* mux = nullptr;
  if (std::string(format.container) == "mp4") {
    // A file: its index moved to the front, so sharing sites start playing
    // before the whole file is in. A stream: an index without samples,
    // then fragments that each start at a keyframe; the index waits for
    // the first fragment (delay_moov), so that it knows the sound's lead-in
    // and cuts it with an edit list, as the file does (else the sound
    // would play 21 ms late).
    av_dict_set(&mux, "movflags", to_stdout ? "+frag_keyframe+empty_moov+delay_moov+default_base_moof" : "+faststart", 0);
  }
  const int r = avformat_write_header(out, &mux);
  av_dict_free(&mux);
  if (r < 0) return to_stdout && r == AVERROR(EPIPE) ? "its reader closed standard output" : av_message(r);
  return "";
}

}  // namespace whisker::video_setup
