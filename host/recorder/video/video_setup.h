#pragma once
// The video file's set-up, apart from the encoding: which codecs each
// container gets, the container itself, the video and the sound encoder
// with their settings, and the descriptor the container writes through.
// VideoEncoder::open puts these together; each says what failed in one
// line ("" when it did not).
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <string>

#include "host/recorder/video/video_encoder.h"

namespace whisker::video_setup {

std::string av_message(int code);

// A container and what goes into it.
struct Format {
  const char* container;
  const char* video_codec;
  AVPixelFormat pixels;
  const char* audio_codec;
  AVSampleFormat samples;
  int64_t audio_bit_rate;  // 0: lossless
};

// The format for a container name ("matroska", "mp4", "webm"), or the
// lossless WebM; nullptr for any other.
const Format* format_of(const char* container, bool lossless);

// The video file as a descriptor of our own. Its name is a file's name
// whatever it holds ("tcp://...", "pipe:1", "show-12:34"): libavformat
// would read a scheme in it and write elsewhere. It writes through these.
struct VideoFile {
  int fd = -1;
  bool owned = true;  // ours to close; standard output is not
};

// The container's context for `part` (or standard output), nothing
// written yet.
std::string open_container(const Format& format, bool to_stdout, const std::string& part, AVFormatContext** out);

// The video encoder for frames width x height timed in 1/units s, opened
// with the options' quality and preset.
std::string open_video(const Format& format, const VideoEncoder::Options& options, int width, int height, int units,
                       const AVFormatContext* out, AVCodecContext** video);

// The sound encoder (the show's mono 48 kHz), opened; in `lead_in` the
// samples at the show's start that the encoder's own lead-in stands for
// (they are not encoded: the stream starts at 0 with no pre-skip).
std::string open_audio(const Format& format, const AVFormatContext* out, AVCodecContext** audio, int* lead_in);

// The streams for both encoders; with a lead-in (open_audio) no pre-skip
// is declared.
std::string add_streams(AVFormatContext* out, const AVCodecContext* video, const AVCodecContext* audio, int lead_in,
                        AVStream** video_stream, AVStream** audio_stream);

// The container writing through `file` (already open), its header written.
// The AVIOContext is the container's from here on, to be freed with it.
std::string start_writing(const Format& format, bool to_stdout, AVFormatContext* out, VideoFile* file);

}  // namespace whisker::video_setup
