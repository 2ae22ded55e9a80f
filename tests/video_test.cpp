// whisker-record --video, read back with libavformat/libavcodec as any
// player would: every frame of the lossless file against the recorder's own
// frames scaled, its every sample against show.wav; the shared formats'
// frame times, lengths and colours; the file's name only once it is whole.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/files/png_io.h"
#include "host/common/sharp_scaler.h"
#include "host/recorder/video/video_encoder.h"
#include "host/recorder/wav_writer.h"
#include "tests/test_support.h"

namespace whisker {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string errors;
};

Outcome record(const fs::path& dir, std::vector<std::string> args) {
  args.insert(args.begin(), std::string(WHISKER_BINARY_DIR) + "/whisker-record");
  support::ChildOptions o;
  o.dir = dir.string();
  o.unset = {"COMSPEC"};
  o.guard_s = 120;
  const support::ChildRun r = support::run_child(args, o);
  return {r.exited ? r.status : -1, r.err};
}

using support::frame_rows;

// A video file decoded: every frame's time (seconds) and, on request, its
// picture as 0x00RRGGBB words; all the sound as 16-bit samples.
struct Decoded {
  std::string video_codec, audio_codec;
  int width = 0, height = 0;
  AVPixelFormat pixels = AV_PIX_FMT_NONE;
  std::vector<double> frame_times;
  // Each video packet's time and duration as the file stores them, in the
  // stream's time base (ticks), and that base in seconds.
  std::vector<std::pair<int64_t, int64_t>> packets;
  double tick = 0;
  std::vector<std::vector<uint32_t>> pictures;  // lossless files only
  std::vector<int16_t> samples;
  double first_sound = 0;       // when the first decoded sample plays
  double first_packet = 0;      // the earliest time a packet of any stream has
  std::vector<double> key_times;  // the video's keyframes (packets flagged so)
  AVRational rate{0, 1}, average_rate{0, 1};  // the video's r_frame_rate and avg_frame_rate
  double video_end = 0;         // where the last video packet ends
  struct Chapter {
    double start, end;
    std::string title;
  };
  std::vector<Chapter> chapters;
  double duration = 0;          // the file's
  double audio_duration = 0;    // the sound stream's, as the file states it
};

// The chapters' titles, scene by scene.
const char* const scene_titles[] = {"Scene 1: Title marquee",
                                    "Scene 2: Fanfare",
                                    "Scene 3: Ring burst",
                                    "Scene 4: Typed credit and key prompt",
                                    "Scene 5: Message screen, menu and art",
                                    "Scene 6: Wireframe",
                                    "Scene 7: Closing credits"};

Decoded decode(const std::string& path, bool keep_pictures) {
  av_log_set_level(AV_LOG_ERROR);
  Decoded d;
  AVFormatContext* in = nullptr;
  if (avformat_open_input(&in, path.c_str(), nullptr, nullptr) < 0) {
    ADD_FAILURE() << "cannot open " << path;
    return d;
  }
  avformat_find_stream_info(in, nullptr);
  d.duration = in->duration > 0 ? static_cast<double>(in->duration) / AV_TIME_BASE : 0;
  for (unsigned i = 0; i < in->nb_chapters; ++i) {
    const AVChapter* ch = in->chapters[i];
    const AVDictionaryEntry* title = av_dict_get(ch->metadata, "title", nullptr, 0);
    d.chapters.push_back({static_cast<double>(ch->start) * av_q2d(ch->time_base),
                          static_cast<double>(ch->end) * av_q2d(ch->time_base), title ? title->value : ""});
  }
  std::map<int, AVCodecContext*> decoders;
  int video = -1, audio = -1;
  for (unsigned i = 0; i < in->nb_streams; ++i) {
    AVStream* st = in->streams[i];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) continue;
    AVCodecContext* c = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(c, st->codecpar);
    // As players do: the sound a codec says to skip (its lead-in) moves
    // the decoded frame's time along with it.
    c->pkt_timebase = st->time_base;
    if (avcodec_open2(c, codec, nullptr) < 0) continue;
    decoders[static_cast<int>(i)] = c;
    if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      video = static_cast<int>(i);
      d.video_codec = codec->name;
      d.width = st->codecpar->width;
      d.height = st->codecpar->height;
      d.pixels = static_cast<AVPixelFormat>(st->codecpar->format);
      d.rate = st->r_frame_rate;
      d.average_rate = st->avg_frame_rate;
    } else if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      audio = static_cast<int>(i);
      d.audio_codec = codec->name;
      if (st->duration > 0) d.audio_duration = static_cast<double>(st->duration) * av_q2d(st->time_base);
    }
  }
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  auto take = [&](int stream) {
    AVCodecContext* c = decoders[stream];
    while (avcodec_receive_frame(c, frame) == 0) {
      if (stream == video) {
        const int64_t ts = frame->best_effort_timestamp;
        d.frame_times.push_back(static_cast<double>(ts) * av_q2d(in->streams[video]->time_base));
        if (keep_pictures) {
          // As 0x00RRGGBB, from the formats our files decode to.
          std::vector<uint32_t> px(static_cast<size_t>(frame->width) * frame->height);
          const auto f = static_cast<AVPixelFormat>(frame->format);
          for (int y = 0; y < frame->height; ++y) {
            const uint8_t* row = frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0];
            for (int x = 0; x < frame->width; ++x) {
              uint32_t c = 0;
              if (f == AV_PIX_FMT_BGR0 || f == AV_PIX_FMT_BGRA)
                c = reinterpret_cast<const uint32_t*>(row)[x];
              else if (f == AV_PIX_FMT_GBRP)
                c = static_cast<uint32_t>(frame->data[2][static_cast<ptrdiff_t>(y) * frame->linesize[2] + x]) << 16 |
                    static_cast<uint32_t>(row[x]) << 8 | frame->data[1][static_cast<ptrdiff_t>(y) * frame->linesize[1] + x];
              else if (f == AV_PIX_FMT_PAL8)
                c = reinterpret_cast<const uint32_t*>(frame->data[1])[row[x]];
              else if (f == AV_PIX_FMT_RGBA || f == AV_PIX_FMT_RGB24) {
                const uint8_t* p = row + x * (f == AV_PIX_FMT_RGBA ? 4 : 3);
                c = static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
              } else {
                ADD_FAILURE() << "pixels in " << f;
                return;
              }
              px[static_cast<size_t>(y) * frame->width + x] = c & 0xFFFFFFu;
            }
          }
          d.pictures.push_back(std::move(px));
        }
      } else if (stream == audio) {
        if (d.samples.empty())
          d.first_sound = static_cast<double>(frame->best_effort_timestamp) * av_q2d(in->streams[audio]->time_base);
        for (int i = 0; i < frame->nb_samples; ++i) {
          if (frame->format == AV_SAMPLE_FMT_S16) {
            d.samples.push_back(reinterpret_cast<const int16_t*>(frame->data[0])[i]);
          } else if (frame->format == AV_SAMPLE_FMT_FLTP || frame->format == AV_SAMPLE_FMT_FLT) {
            const float v = reinterpret_cast<const float*>(frame->data[0])[i];
            d.samples.push_back(static_cast<int16_t>(std::lround(std::clamp(v, -1.0f, 32767.0f / 32768) * 32768)));
          }
        }
      }
      av_frame_unref(frame);
    }
  };
  if (video >= 0) d.tick = av_q2d(in->streams[video]->time_base);
  bool any_packet = false;
  while (av_read_frame(in, pkt) >= 0) {
    if (pkt->pts != AV_NOPTS_VALUE) {
      const double t = static_cast<double>(pkt->pts) * av_q2d(in->streams[pkt->stream_index]->time_base);
      d.first_packet = any_packet ? std::min(d.first_packet, t) : t;
      any_packet = true;
    }
    if (pkt->stream_index == video) d.packets.emplace_back(pkt->pts, pkt->duration);
    if (pkt->stream_index == video)
      d.video_end = std::max(d.video_end, static_cast<double>(pkt->pts + pkt->duration) *
                                              av_q2d(in->streams[video]->time_base));
    if (pkt->stream_index == video && (pkt->flags & AV_PKT_FLAG_KEY))
      d.key_times.push_back(static_cast<double>(pkt->pts) * av_q2d(in->streams[video]->time_base));
    if (decoders.count(pkt->stream_index)) {
      avcodec_send_packet(decoders[pkt->stream_index], pkt);
      take(pkt->stream_index);
    }
    av_packet_unref(pkt);
  }
  for (auto& [stream, c] : decoders) {
    avcodec_send_packet(c, nullptr);
    take(stream);
    avcodec_free_context(&c);
  }
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avformat_close_input(&in);
  return d;
}

// Each frame lasts until the next one (a packet's stored time and duration,
// each rounded to the file's ticks, may differ from the next time by one
// tick), and the last until the show's end (on the 1/420 s grid).
void expect_packets_last_to_the_next(const Decoded& d, double length) {
  ASSERT_FALSE(d.packets.empty());
  for (size_t i = 0; i + 1 < d.packets.size(); ++i) {
    const auto [pts, duration] = d.packets[i];
    ASSERT_GT(duration, 0) << "packet " << i;
    ASSERT_LE(std::llabs(pts + duration - d.packets[i + 1].first), 1) << "packet " << i << " of " << d.packets.size();
  }
  const auto [pts, duration] = d.packets.back();
  EXPECT_NEAR(static_cast<double>(pts + duration) * d.tick, length, 1.5 * d.tick + 1.0 / 420)
      << "the last frame lasts to the show's end";
}

// The row of frames.tsv whose picture stands at `t` seconds, give or take
// `slack` (the container's rounding of frame times).
size_t standing_row(const std::vector<support::FrameRow>& rows, double t, double slack) {
  size_t r = 0;
  while (r + 1 < rows.size() && static_cast<double>(rows[r + 1].time_ns) / 1e9 <= t + slack) ++r;
  return r;
}

// Every recorder frame is in the file at its time (within `slack`); the
// others are copies of a still picture as keyframes, or the held last one.
void expect_every_frame_at_its_time(const Decoded& d, const std::vector<support::FrameRow>& rows, double slack) {
  ASSERT_GE(d.frame_times.size(), rows.size());
  EXPECT_EQ(d.frame_times[0], 0.0);
  size_t at = 0;
  for (size_t i = 1; i < rows.size(); ++i) {
    const double t = static_cast<double>(rows[i].time_ns) / 1e9;
    while (at < d.frame_times.size() && d.frame_times[at] < t - slack) ++at;
    ASSERT_LT(at, d.frame_times.size()) << "frame " << i << " is not in the file";
    ASSERT_NEAR(d.frame_times[at], t, slack) << "frame " << i;
  }
}

// A recorder frame as the video should show it: read back from its PNG and
// scaled sharply to width x height, 0x00RRGGBB.
std::vector<uint32_t> scaled_png(const std::string& path, int width, int height) {
  IndexedPicture p;
  EXPECT_TRUE(read_indexed_png(path, p)) << path;
  std::vector<uint32_t> argb(p.pixels.size());
  for (size_t i = 0; i < p.pixels.size(); ++i) argb[i] = 0xFF000000u | p.palette[p.pixels[i]];
  SharpScaler scaler;
  scaler.configure(p.width, p.height, width, height);
  std::vector<uint32_t> out(static_cast<size_t>(width) * height, 0);
  scaler.clear_bars(out.data(), width * 4);
  scaler.scale(argb.data(), p.width * 4, out.data(), width * 4);
  for (uint32_t& px : out) px &= 0xFFFFFFu;
  return out;
}

// How far the decoded sound stands from the picture, in seconds (positive:
// late), at the first and at the last sound that starts after a silence:
// the decoded samples are matched to show.wav by cross-correlation (up to
// 25 ms either way), and the matched sample's time in the file, counted
// from the first frame, is set against its time in the show.
std::vector<double> sound_offsets(const Decoded& d, const std::vector<int16_t>& wav) {
  std::vector<double> offsets;
  if (d.samples.empty() || d.frame_times.empty() || wav.empty()) {
    ADD_FAILURE() << "no sound or no picture";
    return offsets;
  }
  constexpr ptrdiff_t quiet = 480, window = 12000, reach = 1200;
  std::vector<ptrdiff_t> onsets;
  for (ptrdiff_t n = quiet, zeros = 0; n < static_cast<ptrdiff_t>(wav.size()); ++n) {
    if (wav[static_cast<size_t>(n)] == 0) {
      ++zeros;
      continue;
    }
    if (zeros >= quiet) onsets.push_back(n);
    zeros = 0;
  }
  if (onsets.empty()) {
    ADD_FAILURE() << "show.wav has no sound after a silence";
    return offsets;
  }
  const double start = d.first_sound - d.frame_times[0];
  const auto base = static_cast<ptrdiff_t>(std::lround(start * 48000));
  for (const ptrdiff_t onset : {onsets.front(), onsets.back()}) {
    const ptrdiff_t from = onset - quiet, to = std::min<ptrdiff_t>(onset + window, static_cast<ptrdiff_t>(wav.size()));
    int64_t best = 0;
    ptrdiff_t best_lag = 0;
    bool found = false;
    for (ptrdiff_t lag = -reach; lag <= reach; ++lag) {
      int64_t sum = 0;
      for (ptrdiff_t n = from; n < to; ++n) {
        const ptrdiff_t i = n - base + lag;
        if (i >= 0 && i < static_cast<ptrdiff_t>(d.samples.size()))
          sum += static_cast<int64_t>(wav[static_cast<size_t>(n)]) * d.samples[static_cast<size_t>(i)];
      }
      if (!found || sum > best) best = sum, best_lag = lag, found = true;
    }
    EXPECT_GT(best, 0) << "no match for the sound at " << static_cast<double>(onset) / 48000 << " s";
    const ptrdiff_t i = onset - base + best_lag;
    offsets.push_back(start + static_cast<double>(i) / 48000 - static_cast<double>(onset) / 48000);
  }
  return offsets;
}

// The paged show: every mode the show has (text, 640x480 at 60 Hz, 640x350,
// 320x200) and both refresh rates in one file; paced (a second before each
// key), so it has stills of several seconds.
constexpr const char* paged_keys = " 2\\rs\\r          ";

// One recording per format, made when a test first asks for it (each test
// runs in a process of its own) and kept in a shared directory.
class VideoRun : public ::testing::Test {
 protected:
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
    outcomes_.clear();
  }
  static const Outcome& recorded(const std::string& ext) {
    if (!dir_) {
      dir_ = new support::TempDir("video-test");
      support::copy_art_file(dir_->str());
    }
    if (!outcomes_.count(ext))
      outcomes_[ext] = record(dir_->path(), {"--time", "12:34:56.78", "--keys", paged_keys, "--key-pause", "1", "--frames", "--out",
                                             "out-" + ext, "--video", "show." + ext, "--video-height", "240"});
    return outcomes_[ext];
  }
  static fs::path path(const std::string& name) { return dir_->path() / name; }
  static std::vector<int16_t> wav_samples(const std::string& ext) {
    return read_wav((path("out-" + ext) / "show.wav").string()).samples;
  }
  // Written whole under its name, with plain progress lines (not a
  // terminal), the last one at the end.
  static void expect_whole(const std::string& ext) {
    const Outcome& o = recorded(ext);
    EXPECT_EQ(o.status, 0) << o.errors;
    EXPECT_TRUE(fs::is_regular_file(path("show." + ext)));
    EXPECT_FALSE(fs::exists(path("show." + ext + ".part")));
    EXPECT_NE(o.errors.find("video ["), std::string::npos) << o.errors;
    EXPECT_NE(o.errors.find("scene 7 of 7"), std::string::npos) << o.errors;
    EXPECT_EQ(o.errors.find('\r'), std::string::npos);
  }

  static support::TempDir* dir_;
  static std::map<std::string, Outcome> outcomes_;
};
support::TempDir* VideoRun::dir_ = nullptr;
std::map<std::string, Outcome> VideoRun::outcomes_;

TEST_F(VideoRun, LosslessFileHoldsEveryFrameScaledAtItsTimeAndEverySample) {
  expect_whole("mkv");
  const Decoded d = decode(path("show.mkv").string(), true);
  EXPECT_EQ(d.video_codec, "ffv1");
  EXPECT_EQ(d.audio_codec, "flac");
  EXPECT_EQ(d.width, 320);
  EXPECT_EQ(d.height, 240);
  const auto rows = frame_rows(path("out-mkv"));
  ASSERT_GT(rows.size(), 600u);
  ASSERT_EQ(d.pictures.size(), d.frame_times.size());
  // The first frame stands from 0 (the start-up page); Matroska keeps
  // milliseconds, so the others lie within half of one of their time.
  expect_every_frame_at_its_time(d, rows, 0.0005);
  // Each frame in the file is the picture standing at its time: the
  // recorder's frame, a keyframe copy of a still one, or the last one held.
  std::map<size_t, std::vector<uint32_t>> expected;
  for (size_t i = 0; i < d.frame_times.size(); ++i) {
    const size_t r = standing_row(rows, d.frame_times[i], 0.0005);
    if (!expected.count(r)) expected[r] = scaled_png((path("out-mkv") / rows[r].file).string(), 320, 240);
    size_t differ = 0;
    for (size_t p = 0; p < expected[r].size(); ++p) differ += expected[r][p] != d.pictures[i][p];
    ASSERT_EQ(differ, 0u) << "frame " << i << " at " << d.frame_times[i] << " s (" << rows[r].file << ")";
  }
  // Every sample, then a second of silence under the held last picture.
  const auto wav = wav_samples("mkv");
  ASSERT_EQ(d.samples.size(), wav.size() + 48000);
  size_t differ = 0;
  for (size_t i = 0; i < d.samples.size(); ++i) differ += (i < wav.size() ? wav[i] : 0) != d.samples[i];
  EXPECT_EQ(differ, 0u);
  EXPECT_NEAR(d.duration, static_cast<double>(wav.size()) / 48000 + 1, 0.001);
}

TEST_F(VideoRun, SharedFormatsHaveTheFramesTheirTimesTheSoundAndTheColours) {
  struct Case {
    const char* ext;
    const char* video, *audio;
    double time_step;  // the container's resolution
  };
  for (const Case& c : {Case{"mp4", "h264", "aac", 1.0 / 13440}, Case{"webm", "vp9", "opus", 0.001}}) {
    SCOPED_TRACE(c.ext);
    expect_whole(c.ext);
    const Decoded d = decode(path(std::string("show.") + c.ext).string(), false);
    EXPECT_EQ(d.video_codec.substr(0, 3), std::string(c.video).substr(0, 3)) << d.video_codec;
    EXPECT_EQ(d.audio_codec.substr(0, 3), std::string(c.audio).substr(0, 3)) << d.audio_codec;
    EXPECT_EQ(d.pixels, AV_PIX_FMT_YUV420P);
    EXPECT_EQ(d.width, 320);
    const fs::path out = path(std::string("out-") + c.ext);
    const auto rows = frame_rows(out);
    expect_every_frame_at_its_time(d, rows, c.time_step / 2 + 1e-9);
    const auto wav = wav_samples(c.ext);
    // The show's sound and the held second's silence.
    const double length = static_cast<double>(wav.size()) / 48000 + 1;
    EXPECT_NEAR(d.duration, length, 0.002);
    // MP4 stores every packet's duration in its own ticks (Matroska and
    // WebM only some, rounded to milliseconds).
    if (std::string(c.ext) == "mp4") expect_packets_last_to_the_next(d, length);
    // Lossy sound: as long as the show's (AAC decodes in whole blocks of
    // 1024, Opus has 7 ms of lead-in; the file's own length says where the
    // sound ends).
    EXPECT_GE(d.samples.size(), wav.size() + 48000);
    EXPECT_LT(d.samples.size(), wav.size() + 48000 + 1024);
    if (d.audio_duration > 0) {
      EXPECT_NEAR(d.audio_duration, length, 0.002);
    }

    // Colours: ffmpeg decodes a frame to RGB by the colour space the file
    // names; it must come close to the picture (the art's bright text and
    // greys, not just black).
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) {
      std::printf("no ffmpeg: the colours of the %s file are not checked\n", c.ext);
      continue;
    }
    // The art's last screen, as scene 5 ends.
    size_t index = 0;
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].scene == 5) index = i;
    const auto expected = scaled_png((out / rows[index].file).string(), 320, 240);
    const std::string raw = (dir_->path() / (std::string("frame-") + c.ext + ".rgb")).string();
    char at[32];
    // ffmpeg starts at the first frame at or after the time asked for;
    // WebM's times are within half a millisecond.
    std::snprintf(at, sizeof at, "%.6f", static_cast<double>(rows[index].time_ns) / 1e9 - 0.0006);
    const std::string cmd = "ffmpeg -v error -y -ss " + std::string(at) + " -i '" +
                            path(std::string("show.") + c.ext).string() + "' -frames:v 1 -f rawvideo -pix_fmt rgb24 '" +
                            raw + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const std::string got = support::read_file(raw);
    ASSERT_EQ(got.size(), expected.size() * 3);
    double total = 0;
    size_t lit = 0;
    for (size_t p = 0; p < expected.size(); ++p) {
      lit += expected[p] != 0;
      for (int k = 0; k < 3; ++k)
        total += std::abs(static_cast<int>(static_cast<uint8_t>(got[3 * p + static_cast<size_t>(k)])) -
                          static_cast<int>(expected[p] >> (16 - 8 * k) & 0xFF));
    }
    EXPECT_GT(lit, expected.size() / 20);
    EXPECT_LT(total / static_cast<double>(expected.size() * 3), 6.0);
  }
}

// Seekable: a player seeking anywhere finds a keyframe at most 2 s before
// (a still picture is copied as one), to the file's end. The rates told
// are true: the average, where the file states one, is the frames over the
// length (within a tenth); the rate readers guess from the first frames'
// times (none is stated) is one of the show's refreshes.
void expect_seekable_at_true_rates(const Decoded& d, const std::string& ext) {
  ASSERT_FALSE(d.key_times.empty());
  EXPECT_EQ(d.key_times[0], 0.0);
  double widest = 0;
  for (size_t i = 1; i < d.key_times.size(); ++i) widest = std::max(widest, d.key_times[i] - d.key_times[i - 1]);
  widest = std::max(widest, d.duration - d.key_times.back());
  EXPECT_LE(widest, 2.0005);
  std::printf("%s: %zu keyframes, at most %.3f s apart\n", ext.c_str(), d.key_times.size(), widest);
  EXPECT_TRUE(av_cmp_q(d.rate, AVRational{60, 1}) == 0 || av_cmp_q(d.rate, AVRational{70, 1}) == 0)
      << d.rate.num << "/" << d.rate.den;
  const double mean = static_cast<double>(d.frame_times.size()) / d.duration;
  std::printf("%s: rate %d/%d, average %d/%d, frames over length %.2f\n", ext.c_str(), d.rate.num, d.rate.den,
              d.average_rate.num, d.average_rate.den, mean);
  if (ext == "mp4") {
    ASSERT_GT(d.average_rate.den, 0) << "MP4 states every frame's length, so its average";
  }
  if (d.average_rate.num > 0 && d.average_rate.den > 0) {
    EXPECT_NEAR(av_q2d(d.average_rate), mean, mean / 10);
  }
}

// The sound in step with the picture as written, after ffmpeg copies the
// streams into another container (only those that take the codecs:
// Matroska takes everything, MP4 takes Opus, WebM neither H.264 nor FFV1),
// and after a plain re-encode into MP4 (ffmpeg -i FILE out.mp4, which makes
// the picture a constant rate from its first frame on); each file as
// written seekable at true rates, a Matroska or WebM with no packet before
// 0 (chromium plays no such WebM from the plain embed), and a chapter a
// scene (one recording of each format serves all).
TEST_F(VideoRun, SoundInStepAsWrittenCopiedAndReencodedSeekableAtTrueRates) {
  const bool have_ffmpeg = std::system("command -v ffmpeg >/dev/null 2>&1") == 0;
  struct Case {
    const char* ext;
    const char* into;  // nullptr: the file as written
    bool reencoded;    // into: ffmpeg's own codecs, else the streams copied
  };
  for (const Case c : {Case{"mkv", nullptr, false}, Case{"mp4", nullptr, false}, Case{"webm", nullptr, false},
                       Case{"mp4", "mkv", false}, Case{"webm", "mkv", false}, Case{"webm", "mp4", false},
                       Case{"webm", "webm", false}, Case{"mkv", "mkv", false}, Case{"mp4", "mp4", false},
                       Case{"mkv", "mp4", true}, Case{"mp4", "mp4", true},
                       Case{"webm", "mp4", true}}) {
    const std::string how =
        c.into ? std::string(c.reencoded ? " re-encoded into ." : " copied into .") + c.into : std::string();
    SCOPED_TRACE(c.ext + how);
    expect_whole(c.ext);
    std::string file = path(std::string("show.") + c.ext).string();
    if (c.into) {
      if (!have_ffmpeg) {
        std::printf("no ffmpeg: the %s file%s is not checked\n", c.ext, how.c_str());
        continue;
      }
      const std::string other =
          path(std::string(c.reencoded ? "reencoded-" : "copy-of-") + c.ext + "." + c.into).string();
      const std::string cmd =
          "ffmpeg -v error -y -i '" + file + "' " + (c.reencoded ? "" : "-c copy ") + "'" + other + "'";
      ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
      file = other;
    }
    const Decoded d = decode(file, false);
    if (!c.into) {
      expect_seekable_at_true_rates(d, c.ext);
      // MP4 cuts AAC's lead-in with an edit list, which readers show as
      // packets before 0 (and chromium plays); Matroska has none to cut
      // with.
      if (std::string(c.ext) != "mp4") {
        EXPECT_GE(d.first_packet, 0.0) << "a packet before 0";
      }
      // A chapter a scene, one after another, to the end.
      ASSERT_EQ(d.chapters.size(), 7u);
      for (size_t i = 0; i < d.chapters.size(); ++i) {
        EXPECT_EQ(d.chapters[i].title, scene_titles[i]);
        EXPECT_NEAR(d.chapters[i].start, i ? d.chapters[i - 1].end : 0.0, 1e-9);
        EXPECT_GT(d.chapters[i].end, d.chapters[i].start + 1);
      }
      EXPECT_NEAR(d.chapters.back().end, d.duration, 0.002);
    }
    for (const double offset : sound_offsets(d, wav_samples(c.ext))) {
      std::printf("%s%s: the sound stands %+.3f ms from the picture\n", c.ext, how.c_str(), offset * 1000);
      EXPECT_NEAR(offset, 0.0, 0.0005);
    }
  }
}

// A plain transcode into a container that takes a variable rate (ffmpeg
// -i FILE out.mkv, no options) keeps every frame, none doubled or lost:
// the frame times are distinct in the file's own ticks (1/420 s steps are
// distinct milliseconds too) and a frame of the rate ffmpeg reads apart at
// the least where the show changes the picture each refresh. Into .mp4 ffmpeg makes any variable-rate
// input constant at the rate it reads, filling stills with copies; only
// --fps files keep their count there (the constant-rate test).
TEST_F(VideoRun, APlainTranscodeIntoMatroskaKeepsEveryFrame) {
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
  for (const char* ext : {"mkv", "mp4", "webm"}) {
    SCOPED_TRACE(ext);
    expect_whole(ext);
    const std::string file = path(std::string("show.") + ext).string();
    const std::string out = path(std::string("plain-") + ext + ".mkv").string();
    const std::string cmd = "ffmpeg -v error -y -i '" + file + "' -an -c:v libx264 -preset ultrafast '" + out + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const Decoded source = decode(file, false), copy = decode(out, false);
    ASSERT_EQ(copy.frame_times.size(), source.frame_times.size());
    // Counted from the first frame: ffmpeg starts the copy where the
    // file's first packet is, the WebM's sound lead-in 7 ms before 0. Its
    // encoder counts time in frames of the rate it reads (1/70 s; 1/60 for
    // MP4), so each time moves to that grid (and Matroska's milliseconds).
    ASSERT_GT(source.rate.num, 0);
    const double grid = av_q2d(av_inv_q(source.rate)) + 0.0006;
    for (size_t i = 0; i < copy.frame_times.size(); ++i) {
      ASSERT_NEAR(copy.frame_times[i] - copy.frame_times[0], source.frame_times[i] - source.frame_times[0], grid)
          << "frame " << i;
      if (i > 0) {
        ASSERT_GT(copy.frame_times[i], copy.frame_times[i - 1]) << "frame " << i;
      }
    }
  }
}

// --fps: a frame every 1/N s, each the picture standing at its moment, the
// last one held a second; a file ffmpeg turns into another MP4 frame for
// frame, with no options. --keyframe-interval, --crf and --preset reach
// the encoder.
TEST(Video, AConstantRateShowsThePictureStandingAtEachFrame) {
  support::TempDir dir("video-test");
  support::copy_art_file(dir.str());
  const std::vector<std::string> common = {"--time", "12:34:56.78", "--keys", " 0\\rn\\r", "--video-height", "120",
                                           "--quiet", "--fps", "30"};
  auto run = [&](const std::string& out, std::vector<std::string> extra) {
    std::vector<std::string> a = common;
    a.insert(a.end(), {"--out", out});
    a.insert(a.end(), extra.begin(), extra.end());
    const Outcome o = record(dir.path(), a);
    EXPECT_EQ(o.status, 0) << o.errors;
  };
  run("a", {"--frames", "--video", "a.mkv"});
  run("b", {"--video", "b.mp4", "--keyframe-interval", "0.5", "--crf", "10", "--preset", "ultrafast"});
  run("c", {"--video", "c.mp4", "--crf", "45", "--preset", "ultrafast"});
  run("d", {"--video", "d.webm"});
  const auto rows = frame_rows(dir.path() / "a");
  ASSERT_GT(rows.size(), 100u);
  const double length = static_cast<double>(read_wav(dir / "a/show.wav").samples.size()) / 48000 + 1;

  const Decoded a = decode(dir / "a.mkv", true);
  EXPECT_EQ(av_cmp_q(a.rate, AVRational{30, 1}), 0) << a.rate.num << "/" << a.rate.den;
  ASSERT_EQ(a.frame_times.size(), static_cast<size_t>(std::ceil(length * 30 - 1e-6)));
  std::map<size_t, std::vector<uint32_t>> expected;
  for (size_t i = 0; i < a.frame_times.size(); ++i) {
    ASSERT_NEAR(a.frame_times[i], static_cast<double>(i) / 30, 0.0005) << "frame " << i;
    size_t r = 0;  // the last frame shown at or before i/30 s
    while (r + 1 < rows.size() && rows[r + 1].time_ns * 30 <= static_cast<int64_t>(i) * 1'000'000'000) ++r;
    if (!expected.count(r)) expected[r] = scaled_png((dir.path() / "a" / rows[r].file).string(), 160, 120);
    ASSERT_EQ(a.pictures[i], expected[r]) << "frame " << i << " (" << rows[r].file << ")";
  }

  const Decoded b = decode(dir / "b.mp4", false);
  ASSERT_EQ(b.frame_times.size(), a.frame_times.size());
  for (size_t i = 0; i < b.frame_times.size(); ++i) ASSERT_NEAR(b.frame_times[i], static_cast<double>(i) / 30, 1e-9);
  EXPECT_EQ(av_cmp_q(b.rate, AVRational{30, 1}), 0) << b.rate.num << "/" << b.rate.den;
  EXPECT_EQ(av_cmp_q(b.average_rate, AVRational{30, 1}), 0) << b.average_rate.num << "/" << b.average_rate.den;
  ASSERT_FALSE(b.key_times.empty());
  for (size_t i = 1; i < b.key_times.size(); ++i) EXPECT_LE(b.key_times[i] - b.key_times[i - 1], 0.5 + 1e-9);
  EXPECT_LE(b.duration - b.key_times.back(), 0.5 + 1e-9);
  EXPECT_LT(fs::file_size(dir / "c.mp4") * 2, fs::file_size(dir / "b.mp4"));

  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) {
    std::printf("no ffmpeg: a plain transcode of the constant-rate files is not checked\n");
    return;
  }
  // WebM at 30 too: its sound's lead-in starts at -7 ms, and ffmpeg moves
  // everything by that; at 30 frames a second that is a fifth of a frame,
  // no frame crosses into another's slot. (At 70 it is half a frame, and
  // the milliseconds' rounding tips one frame over: one copy more.)
  for (const char* name : {"a.mkv", "b.mp4", "d.webm"}) {
    SCOPED_TRACE(name);
    const std::string out = dir / (std::string("plain-") + name + ".mp4");
    const std::string cmd = "ffmpeg -v error -y -i '" + dir / name + "' '" + out + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    EXPECT_EQ(decode(out, false).frame_times.size(), a.frame_times.size());
  }
}

// Runs `script` with bash (for its pipefail and PIPESTATUS), from a file,
// so that no shell in between reads its quotes; the raw wait status.
int run_bash(const support::TempDir& dir, const std::string& name, const std::string& script) {
  {
    std::ofstream out(dir / name);
    out << script << "\n";
  }
  return std::system(("bash '" + dir / name + "'").c_str());
}

// The lines of ffmpeg's framemd5 for one stream, each frame's hash alone
// (two files' timestamps may be counted from different starts). Made with
// -fps_mode passthrough: else ffmpeg fills a variable rate out to a
// constant one with copies.
std::vector<std::string> frame_hashes(const std::string& md5_file) {
  std::vector<std::string> hashes;
  std::istringstream in(support::read_file(md5_file));
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') hashes.push_back(line.substr(line.rfind(',') + 1));
  return hashes;
}

// --video - --format F: the same show as the file, written as a stream a
// program reads from a pipe as it comes. Piped straight into ffmpeg, it
// decodes to the file's pictures, one for one; kept and read back, it has
// the file's frame times and its sound in step with the picture.
TEST(Video, StandardOutputIsAStreamOfTheSameShow) {
  if (std::system("command -v ffmpeg >/dev/null 2>&1 && command -v bash >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no ffmpeg or bash to read the stream from a pipe";
  support::TempDir dir("video-test");
  support::copy_art_file(dir.str());
  const std::string recorder = std::string(WHISKER_BINARY_DIR) + "/whisker-record";
  const std::string common = " --time 12:34:56.78 --keys ' 0\\rn\\r' --video-height 120 --quiet";
  for (const char* format : {"mkv", "webm", "mp4"}) {
    SCOPED_TRACE(format);
    const std::string f = format;
    const Outcome file = record(dir.path(), {"--time", "12:34:56.78", "--keys", " 0\\rn\\r", "--video-height", "120",
                                             "--quiet", "--out", "file-" + f, "--video", "show." + f});
    ASSERT_EQ(file.status, 0) << file.errors;
    const std::string piped = "unset COMSPEC; cd '" + dir.str() + "' && set -o pipefail && '" + recorder + "'" + common +
                              " --out pipe-" + f + " --video - --format " + f + " 2>err-" + f + " | tee stream." + f +
                              " | ffmpeg -v error -f " + (f == "mkv" ? "matroska" : f) +
                              " -i pipe:0 -map 0:v -fps_mode passthrough -f framemd5 piped-" + f + ".md5";
    ASSERT_EQ(run_bash(dir, "pipe-" + f + ".sh", piped), 0) << piped << "\n" << support::read_file(dir / ("err-" + f));
    EXPECT_EQ(support::read_file(dir / ("err-" + f)), "");
    const std::string from_file = "ffmpeg -v error -i '" + dir / ("show." + f) + "' -map 0:v -fps_mode passthrough -f framemd5 '" +
                                  dir / ("file-" + f + ".md5") + "'";
    ASSERT_EQ(std::system(from_file.c_str()), 0) << from_file;
    const std::vector<std::string> streamed = frame_hashes(dir / ("piped-" + f + ".md5"));
    EXPECT_GT(streamed.size(), 100u);
    EXPECT_EQ(streamed, frame_hashes(dir / ("file-" + f + ".md5")));

    const Decoded a = decode(dir / ("show." + f), false), b = decode(dir / ("stream." + f), false);
    EXPECT_EQ(b.frame_times, a.frame_times);
    EXPECT_EQ(av_cmp_q(b.rate, a.rate), 0) << b.rate.num << "/" << b.rate.den;
    for (const double offset : sound_offsets(b, read_wav(dir / ("pipe-" + f + "/show.wav")).samples))
      EXPECT_NEAR(offset, 0.0, 0.0005);
    // Matroska and WebM carry the same sound packets; the fragmented MP4
    // keeps the encoder's lead-in as a packet before 0 that its edit list
    // cuts, which a reader of fragments decodes as well.
    if (f != "mp4") {
      EXPECT_EQ(b.samples, a.samples);
    }
    // Nothing is left in the place of a file: no "-", no .part.
    EXPECT_FALSE(fs::exists(dir.path() / "-"));
    EXPECT_FALSE(fs::exists(dir.path() / "-.part"));
  }
}

// A reader that goes away (a pipe closed, head -c) ends the run with one
// line and a failure status, not a death by SIGPIPE; a terminal is not
// written to at all.
TEST(Video, StandardOutputThatCannotTakeTheVideo) {
  support::TempDir dir("video-test");
  support::copy_art_file(dir.str());
  const std::vector<std::string> args = {std::string(WHISKER_BINARY_DIR) + "/whisker-record", "--out", "o", "--time",
                                         "12:34:56.78", "--keys", " 0\\rn\\r", "--video-height", "120", "--quiet",
                                         "--video", "-", "--format", "webm"};
  support::ChildOptions closed;
  closed.dir = dir.str();
  closed.unset = {"COMSPEC"};
  closed.guard_s = 120;
  closed.broken_stdout = true;
  const support::ChildRun r = support::run_child(args, closed);
  EXPECT_TRUE(r.exited) << "ended by a signal: " << r.status;
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_NE(r.err.find("standard output"), std::string::npos) << r.err;

  // A reader that takes the first kilobyte and goes: the run stops there,
  // long before the show's end, with one line.
  if (std::system("command -v bash >/dev/null 2>&1 && command -v head >/dev/null 2>&1") == 0) {
    std::string cmd = "unset COMSPEC; cd '" + dir.str() + "' &&";
    for (size_t i = 0; i < args.size(); ++i) cmd += " '" + (i == 2 ? std::string("o2") : args[i]) + "'";
    cmd += " 2>err | head -c 1000 >/dev/null; exit ${PIPESTATUS[0]}";
    const int status = run_bash(dir, "head.sh", cmd);
    ASSERT_TRUE(WIFEXITED(status));
    const std::string err = support::read_file(dir / "err");
    EXPECT_EQ(WEXITSTATUS(status), 1) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("reader closed standard output"), std::string::npos) << err;
  }

  // A terminal: refused before anything is made, with one line.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || !ptsname(master)) {
    if (master >= 0) close(master);
    GTEST_SKIP() << "no pseudo-terminal to stand for one";
  }
  support::ChildOptions tty = closed;
  tty.broken_stdout = false;
  tty.out = ptsname(master);
  std::vector<std::string> to_tty = args;
  to_tty[2] = "o3";
  const support::ChildRun t = support::run_child(to_tty, tty);
  close(master);
  EXPECT_EQ(t.status, 2) << t.err;
  EXPECT_EQ(std::count(t.err.begin(), t.err.end(), '\n'), 1) << t.err;
  EXPECT_NE(t.err.find("terminal"), std::string::npos) << t.err;
  EXPECT_FALSE(fs::exists(dir.path() / "o3"));
}

// A recorder frame scaled as a GIF or APNG holds it: each pixel the one
// under its centre, so no colour but the show's 16.
std::vector<uint32_t> whole_pixels_png(const std::string& path, int width, int height) {
  IndexedPicture p;
  EXPECT_TRUE(read_indexed_png(path, p)) << path;
  std::vector<uint32_t> out(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      out[static_cast<size_t>(y) * width + x] =
          p.palette[p.pixels[static_cast<size_t>((2 * y + 1) * p.height / (2 * height)) * p.width +
                             static_cast<size_t>((2 * x + 1) * p.width / (2 * width))]];
  return out;
}

// GIF and APNG: every frame ffmpeg decodes is one of the recorder's, in
// its 16 colours, standing from its own time on the format's clock (a
// picture too short for browsers gives its place to the next, within that
// many units); the times never drift, and the last picture is held.
TEST(Video, GifAndApngHoldTheRecordersFramesAtTheirTimes) {
  support::TempDir dir("video-test");
  support::copy_art_file(dir.str());
  struct Case {
    const char* name;
    int units, shortest;  // the format's clock; the shortest frame kept
  };
  for (const Case c : {Case{"a.gif", 100, 2}, Case{"a.apng", 1000, 12}}) {
    SCOPED_TRACE(c.name);
    const std::string out = std::string("out-") + c.name;
    const Outcome o = record(dir.path(), {"--time", "12:34:56.78", "--keys", " 0\\rn\\r", "--video-height", "120",
                                          "--quiet", "--frames", "--out", out, "--video", c.name});
    ASSERT_EQ(o.status, 0) << o.errors;
    const auto rows = frame_rows(dir.path() / out);
    const double length = static_cast<double>(read_wav(dir / (out + "/show.wav")).samples.size()) / 48000 + 1;
    const Decoded d = decode(dir / c.name, true);
    ASSERT_GT(d.frame_times.size(), rows.size() / 2);
    ASSERT_EQ(d.pictures.size(), d.frame_times.size());
    auto units = [&](double t) { return std::llround(t * c.units); };
    std::map<size_t, std::vector<uint32_t>> expected;
    auto picture = [&](size_t r) -> const std::vector<uint32_t>& {
      if (!expected.count(r)) expected[r] = whole_pixels_png((dir.path() / out / rows[r].file).string(), 160, 120);
      return expected[r];
    };
    for (size_t i = 0; i < d.frame_times.size(); ++i) {
      const int64_t at = units(d.frame_times[i]);
      ASSERT_NEAR(d.frame_times[i], static_cast<double>(at) / c.units, 1e-5) << "frame " << i;
      // The picture standing at its time, or one that comes within the
      // shortest frame after it.
      // Before the recorder's first frame: the start-up mode's empty page.
      bool found = at < units(static_cast<double>(rows[0].time_ns) / 1e9) &&
                   std::all_of(d.pictures[i].begin(), d.pictures[i].end(), [](uint32_t px) { return px == 0; });
      for (size_t r = 0; r < rows.size() && !found; ++r) {
        const int64_t from = units(static_cast<double>(rows[r].time_ns) / 1e9);
        const int64_t until = r + 1 < rows.size() ? units(static_cast<double>(rows[r + 1].time_ns) / 1e9) : INT64_MAX;
        if ((from <= at && at < until) || (from >= at && from < at + c.shortest)) found = picture(r) == d.pictures[i];
      }
      ASSERT_TRUE(found) << "frame " << i << " at " << d.frame_times[i] << " s is none of the recorder's";
    }
    // No drift: the file ends where the held last picture does.
    EXPECT_NEAR(d.video_end, static_cast<double>(units(length)) / c.units, 1.0 / c.units + 1e-9);
    std::printf("%s: %zu frames of the recorder's %zu\n", c.name, d.frame_times.size(), rows.size());
  }
}

// How often a GIF or APNG plays, as its bytes say: a GIF without the
// NETSCAPE2.0 block plays once, with it as many times again as its count
// (0: for ever); an APNG's acTL holds its frames and its plays (0: for
// ever), and its frames are its fcTL chunks.
TEST(Video, GifAndApngPlayOnceOrForEver) {
  support::TempDir dir("video-test");
  support::copy_art_file(dir.str());
  for (const bool loop : {false, true}) {
    for (const char* ext : {"gif", "apng"}) {
      const std::string name = std::string(loop ? "looped." : "once.") + ext;
      SCOPED_TRACE(name);
      std::vector<std::string> args = {"--time", "12:34:56.78", "--keys", " 0\\rn\\r", "--video-height", "120",
                                       "--quiet", "--end", "1", "--out", "o", "--video", name};
      if (loop) args.push_back("--loop");
      const Outcome o = record(dir.path(), args);
      ASSERT_EQ(o.status, 0) << o.errors;
      const std::string bytes = support::read_file(dir / name);
      if (std::string(ext) == "gif") {
        const size_t app = bytes.find("NETSCAPE2.0");
        if (!loop) {
          EXPECT_EQ(app, std::string::npos) << "a GIF that plays once has no loop block";
          continue;
        }
        ASSERT_NE(app, std::string::npos);
        ASSERT_GE(bytes.size(), app + 15);
        EXPECT_EQ(bytes.substr(app + 11, 2), std::string("\x03\x01", 2));
        EXPECT_EQ(static_cast<uint8_t>(bytes[app + 13]) | static_cast<uint8_t>(bytes[app + 14]) << 8, 0);
      } else {
        auto be32 = [&](size_t at) {
          return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at]) << 24 | static_cast<uint8_t>(bytes[at + 1]) << 16 |
                                       static_cast<uint8_t>(bytes[at + 2]) << 8 | static_cast<uint8_t>(bytes[at + 3]));
        };
        const size_t actl = bytes.find("acTL");
        ASSERT_NE(actl, std::string::npos);
        ASSERT_GE(bytes.size(), actl + 12);
        size_t frames = 0;
        for (size_t at = bytes.find("fcTL"); at != std::string::npos; at = bytes.find("fcTL", at + 4)) ++frames;
        EXPECT_GT(frames, 1u);
        EXPECT_EQ(be32(actl + 4), frames) << "acTL counts the frames";
        EXPECT_EQ(be32(actl + 8), loop ? 0u : 1u) << "acTL's plays";
      }
    }
  }
}

// Frame by frame: each decoded frame is the recorder's next frame (`rows`,
// from the --frames run in `frames_dir`), at its time (1/420 s steps, stored in
// milliseconds) and with its picture, or a keyframe copy of the picture
// before it, standing between two of the recorder's frames; none missing,
// none out of place. Returns the number of copies.
size_t expect_frames_one_by_one(const Decoded& d, const std::vector<support::FrameRow>& rows, const fs::path& frames_dir,
                                int width, int height) {
  EXPECT_EQ(d.pictures.size(), d.frame_times.size());
  if (rows.empty() || d.pictures.size() != d.frame_times.size()) {
    ADD_FAILURE() << "no frames to compare";
    return 0;
  }
  const double slack = 1.0 / 840 + 0.0005 + 1e-9;
  size_t next = 0, copies = 0;
  for (size_t i = 0; i < d.frame_times.size(); ++i) {
    const double t = d.frame_times[i];
    const double due = next < rows.size() ? static_cast<double>(rows[next].time_ns) / 1e9 : 1e300;
    // The first frame stands from 0, whenever the recorder's first came.
    if (next == 0 || std::fabs(t - due) <= slack) {
      if (next >= rows.size()) {
        ADD_FAILURE() << "frame " << i << " at " << t << " s is past the recorder's last";
        return copies;
      }
      if (d.pictures[i] != scaled_png((frames_dir / rows[next].file).string(), width, height)) {
        ADD_FAILURE() << "frame " << i << " at " << t << " s is not " << rows[next].file;
        return copies;
      }
      ++next;
    } else if (t >= due - slack) {
      ADD_FAILURE() << "the recorder's frame " << next << " (" << due << " s) is not in the file";
      return copies;
    } else if (i == 0 || t <= d.frame_times[i - 1] || d.pictures[i] != d.pictures[i - 1]) {
      ADD_FAILURE() << "frame " << i << " at " << t << " s is no copy of the one before";
      return copies;
    } else {
      ++copies;
    }
  }
  EXPECT_EQ(next, rows.size()) << "recorder frames missing from the file";
  return copies;
}

TEST(Video, WithoutFramesTheSameFrames) {
  support::TempDir dir("video-test");
  support::copy_art_file(dir.str());
  const std::vector<std::string> common = {"--time", "12:34:56.78", "--keys", " 0\\rn\\r", "--video-height", "120",
                                           "--quiet"};
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> a = common;
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  };
  const Outcome a = record(dir.path(), with({"--out", "a", "--video", "a.mkv", "--frames"}));
  const Outcome b = record(dir.path(), with({"--out", "b", "--video", "b.mkv"}));
  ASSERT_EQ(a.status, 0) << a.errors;
  ASSERT_EQ(b.status, 0) << b.errors;
  // --quiet: nothing on standard error.
  EXPECT_EQ(b.errors, "");
  EXPECT_EQ(support::read_file(dir / "a.mkv"), support::read_file(dir / "b.mkv"));
  EXPECT_FALSE(fs::exists(dir.path() / "b" / "frames.tsv"));
  const auto rows = frame_rows(dir.path() / "a");
  ASSERT_GT(rows.size(), 100u);
  const size_t copies = expect_frames_one_by_one(decode(dir / "b.mkv", true), rows, dir.path() / "a", 160, 120);
  // The short show's stills are longer than the keyframe interval.
  EXPECT_GT(copies, 0u);
}

// --start and --end: the stretch of the show between them, as a video of
// its own from 0: the picture standing at the start first, the frames up
// to the end at their times less the start, the sound cut at the same two
// moments to the sample, then the hold; the progress line in the show's
// seconds. A start past the show's end is one line, status 1 and no file.
TEST(Video, AStretchOfTheShowStartsAtZero) {
  support::TempDir dir("video-test");
  support::copy_art_file(dir.str());
  const std::vector<std::string> common = {"--time", "12:34:56.78", "--keys", " 0\\rn\\r", "--video-height", "120",
                                           "--quiet", "--start", "2.5"};
  auto run = [&](std::vector<std::string> extra) {
    std::vector<std::string> a = common;
    a.insert(a.end(), extra.begin(), extra.end());
    return record(dir.path(), a);
  };
  for (const auto& [name, extra] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"a.mkv", {"--frames", "--end", "6"}}, {"b.gif", {"--end", "6"}}}) {
    std::vector<std::string> args = extra;
    args.insert(args.end(), {"--out", name.substr(0, 1), "--video", name});
    const Outcome o = run(args);
    ASSERT_EQ(o.status, 0) << name << ": " << o.errors;
  }
  const int64_t start = 2'500'000'000, end = 6'000'000'000;
  std::vector<support::FrameRow> rows;
  for (const support::FrameRow& r : frame_rows(dir.path() / "a")) {
    if (r.time_ns <= start) {
      rows.assign(1, r);
      rows[0].time_ns = 0;
    } else if (r.time_ns < end) {
      rows.push_back(r);
      rows.back().time_ns -= start;
    }
  }
  ASSERT_GT(rows.size(), 20u);
  const Decoded d = decode(dir / "a.mkv", true);
  expect_frames_one_by_one(d, rows, dir.path() / "a", 160, 120);
  EXPECT_NEAR(d.duration, 3.5 + 1, 0.0015);  // the stretch and the hold
  // Its chapters: the scene standing at the start from 0, then each scene
  // whose first frame falls in the stretch, at that frame's time less the
  // start; named as the show names its scenes.
  {
    std::vector<std::pair<int, double>> want;  // scene, start in the file
    for (const support::FrameRow& r : frame_rows(dir.path() / "a")) {
      if (r.time_ns <= start)
        want.assign(1, {r.scene, 0.0});
      else if (r.time_ns < end && r.scene != want.back().first)
        want.push_back({r.scene, static_cast<double>(r.time_ns - start) / 1e9});
    }
    ASSERT_EQ(d.chapters.size(), want.size());
    ASSERT_GT(want.size(), 1u) << "the stretch should hold a scene's start";
    for (size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE("chapter " + std::to_string(i + 1));
      EXPECT_EQ(d.chapters[i].title, scene_titles[want[i].first - 1]);
      EXPECT_NEAR(d.chapters[i].start, want[i].second, 0.0015);
      if (i > 0) {
        EXPECT_NEAR(d.chapters[i].start, d.chapters[i - 1].end, 1e-9);
      }
    }
    EXPECT_NEAR(d.chapters.back().end, d.duration, 0.002);
  }
  // The sound: show.wav's samples from the first at or after the start to
  // the last before the end, then the hold's second of silence.
  const std::vector<int16_t> wav = read_wav(dir / "a/show.wav").samples;
  ASSERT_GE(wav.size(), 288000u);
  std::vector<int16_t> expected(wav.begin() + 120000, wav.begin() + 288000);
  expected.resize(expected.size() + 48000, 0);
  EXPECT_EQ(d.samples.size(), expected.size());
  EXPECT_TRUE(d.samples == expected) << "the sound is not show.wav's from 2.5 s to 6 s";
  EXPECT_EQ(d.first_sound, 0.0);
  // The GIF of the same stretch is as long (its 1/100 s clock).
  EXPECT_NEAR(decode(dir / "b.gif", false).video_end, 4.5, 0.011);

  // A start on the very moment of one of the recorder's frames, the last
  // of the first scene: that frame is the first picture, at 0 (not the one
  // before it), its scene the first chapter's though the next frame is in
  // the next scene, and the sound begins with the first sample at or after
  // that moment.
  {
    const std::vector<support::FrameRow> all = frame_rows(dir.path() / "a");
    const auto next = std::find_if(all.begin(), all.end(), [](const support::FrameRow& r) { return r.scene > 1; });
    ASSERT_NE(next, all.end());
    ASSERT_GT(next - all.begin(), 1);
    const auto on = next - 1;
    ASSERT_EQ(on->scene, 1);
    char at[32];
    std::snprintf(at, sizeof at, "%lld.%09lld", static_cast<long long>(on->time_ns / 1'000'000'000),
                  static_cast<long long>(on->time_ns % 1'000'000'000));
    std::vector<std::string> args = {"--time", "12:34:56.78", "--keys", " 0\\rn\\r", "--video-height", "120", "--quiet",
                                     "--start", at, "--end", std::to_string(on->time_ns / 1'000'000'000 + 2),
                                     "--out", "e", "--video", "e.mkv"};
    const Outcome o = record(dir.path(), args);
    ASSERT_EQ(o.status, 0) << o.errors;
    const Decoded e = decode(dir / "e.mkv", true);
    ASSERT_FALSE(e.pictures.empty());
    EXPECT_EQ(e.frame_times.front(), 0.0);
    EXPECT_TRUE(e.pictures.front() == scaled_png((dir.path() / "a" / on->file).string(), 160, 120))
        << "the first picture is not " << on->file << ", the frame at " << at << " s";
    ASSERT_GE(e.chapters.size(), 2u);
    EXPECT_EQ(e.chapters[0].title, scene_titles[0]);
    EXPECT_EQ(e.chapters[0].start, 0.0);
    EXPECT_EQ(e.chapters[1].title, scene_titles[next->scene - 1]);
    EXPECT_NEAR(e.chapters[1].start, static_cast<double>(next->time_ns - on->time_ns) / 1e9, 0.0015);
    const size_t first_sample = static_cast<size_t>((on->time_ns * 48000 + 999'999'999) / 1'000'000'000);
    ASSERT_GT(e.samples.size(), 1000u);
    ASSERT_GT(wav.size(), first_sample + 1000);
    EXPECT_TRUE(std::equal(e.samples.begin(), e.samples.begin() + 1000, wav.begin() + static_cast<long>(first_sample)))
        << "the sound does not begin at sample " << first_sample;
  }

  // The progress line counts the show's seconds, and its bar ends in the
  // scene where the stretch does (the show went on past it).
  const Outcome shown = record(dir.path(), {"--time", "12:34:56.78", "--keys", " 0\\rn\\r", "--video-height", "120",
                                            "--start", "2.5", "--end", "6", "--out", "d", "--video", "d.mkv"});
  ASSERT_EQ(shown.status, 0) << shown.errors;
  int scene_at_end = 0;
  for (const support::FrameRow& r : frame_rows(dir.path() / "a"))
    if (r.time_ns < end) scene_at_end = r.scene;
  const size_t last_line = shown.errors.rfind("video [");
  ASSERT_NE(last_line, std::string::npos) << shown.errors;
  const std::string line = shown.errors.substr(last_line, shown.errors.find('\n', last_line) - last_line);
  EXPECT_NE(line.find("] scene " + std::to_string(scene_at_end) + " of 7, 6.00 s of the show"), std::string::npos) << line;
  EXPECT_NE(line.find('|'), std::string::npos) << line;
  EXPECT_LT(scene_at_end, 7);

  const Outcome past = run({"--out", "c", "--video", "c.webm", "--start", "600"});
  EXPECT_EQ(past.status, 1) << past.errors;
  EXPECT_EQ(std::count(past.errors.begin(), past.errors.end(), '\n'), 1) << past.errors;
  EXPECT_NE(past.errors.find("past the show's end"), std::string::npos) << past.errors;
  EXPECT_FALSE(fs::exists(dir.path() / "c.webm"));
  EXPECT_FALSE(fs::exists(dir.path() / "c.webm.part"));
}

// --lossless: a .webm in VP9's lossless RGB holds every frame of the
// recorder's, pixel for pixel, at its time, with keyframe copies of the
// stills, and its sound in step.
TEST(Video, LosslessWebmHoldsEveryFrame) {
  support::TempDir dir("video-test");
  support::copy_art_file(dir.str());
  const Outcome o = record(dir.path(), {"--time", "12:34:56.78", "--keys", " 0\\rn\\r", "--video-height", "120",
                                        "--quiet", "--frames", "--out", "a", "--video", "a.webm", "--lossless"});
  ASSERT_EQ(o.status, 0) << o.errors;
  const Decoded d = decode(dir / "a.webm", true);
  EXPECT_EQ(d.video_codec, "vp9");
  EXPECT_EQ(d.pixels, AV_PIX_FMT_GBRP);
  EXPECT_GT(expect_frames_one_by_one(d, frame_rows(dir.path() / "a"), dir.path() / "a", 160, 120), 0u);
  for (const double offset : sound_offsets(d, read_wav(dir / "a/show.wav").samples)) EXPECT_NEAR(offset, 0.0, 0.0005);
  ASSERT_FALSE(d.key_times.empty());
  for (size_t i = 1; i < d.key_times.size(); ++i) EXPECT_LE(d.key_times[i] - d.key_times[i - 1], 2.0 + 1e-9);
}

TEST(Video, FailuresAreOneLineAndLeaveNoFinishedName) {
  support::TempDir dir("video-test");
  support::copy_art_file(dir.str());
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"a name of no known kind", {"--video", "show.avi"}, 2, "show.avi"},
      {"a GIF into a directory that is not there", {"--video", "no/such/dir/v.gif"}, 1, "no/such/dir/v.gif"},
      {"no name", {"--video", ".mkv"}, 2, ".mkv"},
      {"an odd height", {"--video", "v.mkv", "--video-height", "241"}, 2, "241"},
      {"too low", {"--video", "v.mkv", "--video-height", "100"}, 2, "100"},
      {"too high", {"--video", "v.mkv", "--video-height", "4322"}, 2, "4322"},
      {"a directory that is not there", {"--video", "no/such/dir/v.mp4"}, 1, "no/such/dir/v.mp4"},
      {"a quality past H.264's", {"--video", "v.mp4", "--crf", "52"}, 2, "52"},
      {"a quality for the lossless file", {"--video", "v.mkv", "--crf", "20"}, 2, "--crf"},
      {"a preset H.264 does not have", {"--video", "v.mp4", "--preset", "good"}, 2, "good"},
      {"a preset VP9 does not have", {"--video", "v.webm", "--preset", "slow"}, 2, "slow"},
      {"an empty preset", {"--video", "v.webm", "--preset="}, 2, "--preset"},
      {"a height of no video", {"--video-height", "720"}, 2, "--video-height"},
      {"no keyframes at all", {"--video", "v.webm", "--keyframe-interval", "0"}, 2, "'0'"},
      {"a rate past the time grid", {"--video", "v.webm", "--fps", "421"}, 2, "421"},
      {"a hold of no length", {"--video", "v.webm", "--hold", "x"}, 2, "'x'"},
      {"looping a video", {"--video", "v.mp4", "--loop"}, 2, "--loop"},
      {"a constant rate for a GIF", {"--video", "v.gif", "--fps", "25"}, 2, "--fps"},
      {"standard output without a format", {"--video", "-"}, 2, "--format"},
      {"a format for a named file", {"--video", "v.mkv", "--format", "webm"}, 2, "--format"},
      {"a format of no known kind", {"--video", "-", "--format", "avi"}, 2, "'avi'"},
      {"a GIF on standard output", {"--video", "-", "--format", "gif"}, 2, "'gif'"},
      {"lossless H.264", {"--video", "v.mp4", "--lossless"}, 2, "--lossless"},
      {"an end before the start", {"--video", "v.mkv", "--start", "5", "--end", "4"}, 2, "--end"},
      {"a stretch of no video", {"--start", "1"}, 2, "--start"},
      {"a start of no length", {"--video", "v.mkv", "--start", "-1"}, 2, "'-1'"},
      {"a quality for a lossless WebM", {"--video", "v.webm", "--lossless", "--crf", "10"}, 2, "--crf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--out", "o", "--time", "12:34:56.78", "--keys", " 0\\rn\\r"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome o = record(dir.path(), args);
    EXPECT_EQ(o.status, c.status) << o.errors;
    EXPECT_NE(o.errors.find(c.says), std::string::npos) << o.errors;
    if (c.status == 1) {
      // One line, and the show not played.
      EXPECT_EQ(std::count(o.errors.begin(), o.errors.end(), '\n'), 1) << o.errors;
      EXPECT_FALSE(fs::exists(dir.path() / "o" / "trace.tsv"));
    }
  }
  // The keys run out: no video and no .part of one (a show cut short is
  // not what the name promises), said on stderr; the last progress line
  // says where the show stopped (not a full bar), the reason comes after
  // it, on a line of its own, and last what to add to the keys.
  const Outcome o = record(dir.path(), {"--out", "o", "--time", "12:34:56.78", "--keys", "", "--video", "cut.mkv",
                                        "--video-height", "120"});
  EXPECT_EQ(o.status, 3) << o.errors;
  std::vector<std::string> lines;
  for (std::istringstream in(o.errors); std::getline(in, lines.emplace_back());) {
  }
  lines.pop_back();
  size_t last_progress = lines.size(), reason = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("video [", 0) == 0) last_progress = i;
    if (lines[i].find("ran out of keys") != std::string::npos) reason = i;
  }
  ASSERT_LT(last_progress, lines.size()) << o.errors;
  ASSERT_LT(reason, lines.size()) << o.errors;
  EXPECT_LT(last_progress, reason) << o.errors;
  EXPECT_EQ(lines[reason], "whisker-record: scene 4 ran out of keys") << o.errors;
  // The bar ends in scene 4 of 7's cell, where the show stopped.
  EXPECT_EQ(lines[last_progress].rfind("video [============|               ] stopped in scene 4 of 7, ", 0), 0u)
      << lines[last_progress];
  EXPECT_EQ(o.errors.find("7 of 7"), std::string::npos) << o.errors;
  EXPECT_FALSE(fs::exists(dir.path() / "cut.mkv"));
  EXPECT_FALSE(fs::exists(dir.path() / "cut.mkv.part"));
  EXPECT_NE(o.errors.find("whisker-record: the show did not end: cut.mkv is not written\n"), std::string::npos)
      << o.errors;
  EXPECT_EQ(lines.back().rfind("whisker-record: to go on, add to --keys one answer for each wait left: ", 0), 0u)
      << o.errors;
  EXPECT_TRUE(fs::exists(dir.path() / "o" / "scene-4.png"));
}

// The first video anyone asks for, with no --keys: a whole visit (a key,
// the text mode, no stopping), the show to its end, the answers named on
// standard error, the file under its name and no .part beside it.
TEST(VideoVisit, WithoutKeysTheWholeShowIsRecorded) {
  support::TempDir dir("video-visit");
  support::copy_art_file(dir.str());
  const Outcome o = record(dir.path(), {"--out", "d", "--video", "d/show.mp4", "--video-height", "120", "--quiet"});
  ASSERT_EQ(o.status, 0) << o.errors;
  EXPECT_EQ(o.errors,
            "whisker-record: no --keys, so a whole visit: a key at the prompt, 0 and Enter (the art in the text "
            "mode), n and Enter (no stopping), each after a pause to read; --keys gives other answers (see --help)\n");
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "d" / "show.mp4"));
  EXPECT_FALSE(fs::exists(dir.path() / "d" / "show.mp4.part"));
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "d" / "scene-7.png"));
  const Decoded d = decode(dir / "d/show.mp4", false);
  // The title, fanfare, rings, credit, art, wireframe and credits: well
  // over 19 s of the show, then the hold.
  EXPECT_GE(d.video_end, 19.0);
  ASSERT_EQ(d.chapters.size(), 7u);
  // The text mode's art: scene 5 ends in mode 0, as the answer 0 asks.
  const std::string trace = support::read_file((dir.path() / "d" / "trace.tsv").string());
  EXPECT_NE(trace.find("run_command\t\"type ko-whisk.asc\""), std::string::npos);
  EXPECT_EQ(trace.find("| more"), std::string::npos);
}

// Every packet lasts until the next and the last until the end the file
// was finished at: a picture that stands at the end (a still screen while
// the sound goes on) must not shrink to one tick. In a show's recording the
// last frame is a tick from the end, so the encoder is fed directly here.
// (MP4 keeps the last packet's duration; Matroska and WebM leave it out.)
TEST(Video, TheLastFrameLastsToTheEnd) {
  support::TempDir dir("video-end");
  for (const char* ext : {"mp4"}) {
    SCOPED_TRACE(ext);
    const std::string path = dir / (std::string("end.") + ext);
    std::string error;
    VideoEncoder::Options options;
    options.path = path;
    options.height = 120;
    options.progress = false;
    auto encoder = VideoEncoder::open(options, &error);
    ASSERT_TRUE(encoder) << error;
    // Three pictures at 0, 0.5 and 0.75 s, then 1.25 s of the last; sound throughout.
    const int64_t times_ns[] = {0, 500'000'000, 750'000'000};
    for (int i = 0; i < 3; ++i)
      encoder->frame(times_ns[i], Picture{13, 320, 200, std::vector<uint8_t>(320 * 200, static_cast<uint8_t>(i + 1))}, 1);
    encoder->sound(std::vector<int16_t>(96000, 0), 2'000'000'000);
    ASSERT_TRUE(encoder->finish(2'000'000'000, true, &error, nullptr)) << error;
    const Decoded d = decode(path, false);
    ASSERT_FALSE(d.packets.empty());
    // (The last picture stands `hold` past the end; a still one gets
    // keyframe copies of itself, so the last packet may be such a copy.)
    const auto [pts, duration] = d.packets.back();
    EXPECT_NEAR(static_cast<double>(pts + duration) * d.tick, 2.0 + options.hold, d.tick + 1e-9);
  }
}

// A video's name is a file's name, whatever it holds: a scheme, a colon, a
// question mark. libavformat read "tcp://..." as a place to send the video
// to, "pipe:1.mkv" as standard output, "file:x.mkv" as x.mkv (and left the
// .part it could not rename); "show-12:34.mkv" it did not know at all.
TEST(Video, ANameIsAFileOfThatName) {
  const std::vector<std::string> names = {"pipe:1.mkv", "file:x.mkv",     "show-12:34.mkv",
                                          "pipe:1.mp4", "a?b#c%20d.webm", "tcp:/127.0.0.1:9/x.mkv"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    support::TempDir dir("video-test");
    support::copy_art_file(dir.str());
    const fs::path file = dir.path() / name;
    fs::create_directories(file.parent_path());
    support::ChildOptions o;
    o.dir = dir.str();
    o.unset = {"COMSPEC"};
    o.guard_s = 120;
    o.out = dir / "standard-output";
    std::ofstream(o.out) << "";
    const support::ChildRun r =
        support::run_child({std::string(WHISKER_BINARY_DIR) + "/whisker-record", "--out", "o", "--time",
                            "12:34:56.78", "--keys", " 0\\rn\\r", "--video", name, "--video-height", "120", "--quiet"},
                           o);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(fs::file_size(o.out), 0u) << "the video went to standard output";
    ASSERT_TRUE(fs::exists(file)) << "no file under the name given";
    EXPECT_FALSE(fs::exists(file.string() + ".part"));
    // Nothing else beside it but what the test put there.
    size_t others = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
      if (e.is_regular_file() && e.path() != file && e.path().parent_path() != dir.path() / "o" &&
          e.path().filename() != "ko-whisk.asc" && e.path() != fs::path(o.out))
        ++others;
    EXPECT_EQ(others, 0u);
    const Decoded d = decode(file.string(), false);
    EXPECT_GT(d.frame_times.size(), 100u);
  }
}

// A write that fails names the file it was writing, not only the reason.
TEST(Video, AWriteFailureNamesTheFile) {
  support::TempDir dir("video-test");
  support::copy_art_file(dir.str());
  support::ChildOptions o;
  o.dir = dir.str();
  o.unset = {"COMSPEC"};
  o.guard_s = 120;
  const support::ChildRun r = support::run_child(
      // show.wav is written as the show goes too, 96 KB a second of it: at
      // 1080 lines the video passes the limit seconds before the sound.
      {"/usr/bin/prlimit", "--fsize=1000000", std::string(WHISKER_BINARY_DIR) + "/whisker-record", "--out", "o",
       "--time", "12:34:56.78", "--keys", " 0\\rn\\r", "--video", "big.mkv", "--video-height", "1080", "--quiet"},
      o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "whisker-record: cannot write big.mkv.part: File too large\n");
  EXPECT_FALSE(fs::exists(dir.path() / "big.mkv"));
  EXPECT_FALSE(fs::exists(dir.path() / "big.mkv.part"));
}

TEST(Video, WidthIsFourThirdsEven) {
  EXPECT_EQ(VideoEncoder::width_for(1080), 1440);
  EXPECT_EQ(VideoEncoder::width_for(240), 320);
  EXPECT_EQ(VideoEncoder::width_for(350), 466);
  EXPECT_EQ(VideoEncoder::width_for(122), 162);
  for (int h = 120; h <= 4320; h += 2) {
    const int w = VideoEncoder::width_for(h);
    ASSERT_EQ(w % 2, 0) << h;
    ASSERT_LE(std::abs(3 * w - 4 * h), 3) << h;
  }
}

}  // namespace
}  // namespace whisker
