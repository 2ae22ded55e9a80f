#pragma once
// whisker-record's command line.
#include "apps/options.h"
#include "host/recorder/recorder.h"

namespace whisker {

// What the recorder does beyond the host's part: the art file, the video.
struct RecordOptions {
  Recorder::Options host;
  std::string art;    // --art FILE, or ""
  std::string video;  // empty: no video; "-": standard output
  std::string format;  // --format: the container of a video on standard output
  int video_height = 1080;  // a .gif or .apng: 480 unless given
  bool video_height_given = false;
  bool loop = false;  // a .gif or .apng plays again and again
  bool quiet = false;  // no progress line
  double keyframe_interval = 2.0;  // seconds
  double hold = 1.0;               // seconds the last picture stands
  int fps = 0;                     // 0: every frame at its own time
  int crf = -1;                    // -1: the format's own
  bool lossless = false;           // a .webm in VP9's lossless RGB
  // The stretch of the show's time the video holds: from start_ns to
  // end_ns (-1: to the end).
  int64_t start_ns = 0, end_ns = -1;
  std::string preset;              // "": the format's own
};

// The container (as video_container_for names it) of the video asked for:
// by --format for standard output, else by the file's name; nullptr for
// none of them (no video, a GIF or an APNG).
const char* record_video_container(const RecordOptions& options);

// Fills `options` from the command line (trace on, as the recorder always
// writes one).
cli::Parsed read_record_command_line(int argc, char* const* argv, RecordOptions& options);
// `art`: --art FILE, or "".
cli::Parsed read_record_command_line(int argc, char* const* argv, Recorder::Options& options, std::string& art);

}  // namespace whisker
