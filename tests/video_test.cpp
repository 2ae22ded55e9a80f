// whisker-record --video, read back with libavformat/libavcodec as any
// player would: every frame of the lossless file against the recorder's own
// frames scaled, its every sample against show.wav; the shared formats'
// frame times, lengths and colours; the file's name only once it is whole.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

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
  std::vector<std::vector<uint32_t>> pictures;  // bgr0 files only
  std::vector<int16_t> samples;
  double duration = 0;          // the file's
  double audio_duration = 0;    // the sound stream's, as the file states it
};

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
  std::map<int, AVCodecContext*> decoders;
  int video = -1, audio = -1;
  for (unsigned i = 0; i < in->nb_streams; ++i) {
    AVStream* st = in->streams[i];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) continue;
    AVCodecContext* c = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(c, st->codecpar);
    if (avcodec_open2(c, codec, nullptr) < 0) continue;
    decoders[static_cast<int>(i)] = c;
    if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      video = static_cast<int>(i);
      d.video_codec = codec->name;
      d.width = st->codecpar->width;
      d.height = st->codecpar->height;
      d.pixels = static_cast<AVPixelFormat>(st->codecpar->format);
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
        if (keep_pictures && frame->format == AV_PIX_FMT_BGR0) {
          std::vector<uint32_t> px(static_cast<size_t>(frame->width) * frame->height);
          for (int y = 0; y < frame->height; ++y)
            for (int x = 0; x < frame->width; ++x)
              px[static_cast<size_t>(y) * frame->width + x] =
                  reinterpret_cast<const uint32_t*>(frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0])[x] &
                  0xFFFFFFu;
          d.pictures.push_back(std::move(px));
        }
      } else if (stream == audio) {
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
  while (av_read_frame(in, pkt) >= 0) {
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

// The paged show: every mode the show has (text, 640x480 at 60 Hz, 640x350,
// 320x200) and both refresh rates in one file.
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
      outcomes_[ext] = record(dir_->path(), {"--time", "12:34:56.78", "--keys", paged_keys, "--frames", "--out",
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
  ASSERT_EQ(d.frame_times.size(), rows.size());
  ASSERT_EQ(d.pictures.size(), rows.size());
  // The first frame stands from 0 (the start-up page); Matroska keeps
  // milliseconds, so the others lie within half of one of their time.
  EXPECT_EQ(d.frame_times[0], 0.0);
  for (size_t i = 1; i < rows.size(); ++i)
    ASSERT_NEAR(d.frame_times[i], static_cast<double>(rows[i].time_ns) / 1e9, 0.0005) << "frame " << i;
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto expected = scaled_png((path("out-mkv") / rows[i].file).string(), 320, 240);
    size_t differ = 0;
    for (size_t p = 0; p < expected.size(); ++p) differ += expected[p] != d.pictures[i][p];
    ASSERT_EQ(differ, 0u) << "frame " << i << " (" << rows[i].file << ")";
  }
  const auto wav = wav_samples("mkv");
  ASSERT_EQ(d.samples.size(), wav.size());
  size_t differ = 0;
  for (size_t i = 0; i < wav.size(); ++i) differ += wav[i] != d.samples[i];
  EXPECT_EQ(differ, 0u);
  EXPECT_NEAR(d.duration, static_cast<double>(wav.size()) / 48000, 0.001);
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
    ASSERT_EQ(d.frame_times.size(), rows.size());
    EXPECT_EQ(d.frame_times[0], 0.0);
    for (size_t i = 1; i < rows.size(); ++i)
      ASSERT_NEAR(d.frame_times[i], static_cast<double>(rows[i].time_ns) / 1e9, c.time_step / 2 + 1e-9) << "frame " << i;
    const auto wav = wav_samples(c.ext);
    const double length = static_cast<double>(wav.size()) / 48000;
    EXPECT_NEAR(d.duration, length, 0.002);
    // Lossy sound: as long as the show's (AAC decodes in whole blocks of
    // 1024; the file's own length says where the sound ends).
    EXPECT_GE(d.samples.size(), wav.size());
    EXPECT_LT(d.samples.size(), wav.size() + 1024);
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
  EXPECT_EQ(decode(dir / "b.mkv", false).frame_times.size(), frame_rows(dir.path() / "a").size());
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
      {"no name", {"--video", ".mkv"}, 2, ".mkv"},
      {"an odd height", {"--video", "v.mkv", "--video-height", "241"}, 2, "241"},
      {"too low", {"--video", "v.mkv", "--video-height", "100"}, 2, "100"},
      {"too high", {"--video", "v.mkv", "--video-height", "4322"}, 2, "4322"},
      {"a directory that is not there", {"--video", "no/such/dir/v.mp4"}, 1, "no/such/dir/v.mp4"},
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
  // The keys run out: the video so far stays as .part, named on stderr.
  const Outcome o = record(dir.path(), {"--out", "o", "--time", "12:34:56.78", "--video", "cut.mkv",
                                        "--video-height", "120", "--quiet"});
  EXPECT_EQ(o.status, 3) << o.errors;
  EXPECT_FALSE(fs::exists(dir.path() / "cut.mkv"));
  EXPECT_TRUE(fs::exists(dir.path() / "cut.mkv.part"));
  EXPECT_NE(o.errors.find("cut.mkv.part"), std::string::npos) << o.errors;
  const Decoded d = decode(dir / "cut.mkv.part", false);
  EXPECT_GT(d.frame_times.size(), 100u);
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
