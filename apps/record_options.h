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
  // No --keys: the keys are default_visit_keys, a whole visit, and the
  // recorder says so (with --keys, even an empty one, the keys are the
  // user's and running out of them stops the show).
  bool keys_given = false;
};

// The answers of a first visit, as --keys would take them: a key at the
// prompt, the text mode (0), no stopping; the art then runs to its end and
// the show after it, with no more keys wanted. Each comes after the pause
// a person takes to read what is asked (\x30 is the 0: a digit right
// after \p would be read as part of the pause), so that the prompt and the
// menu stand in the pictures as they do for a visitor, not for no time.
inline constexpr const char* default_visit_keys = "\\p2 \\p3\\x30\\r\\p2n\\r";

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
