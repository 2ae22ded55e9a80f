#pragma once
// whisker-record's command line.
#include "apps/options.h"
#include "host/recorder/headless_host.h"

namespace whisker {

// What the recorder does beyond the host's part: the art file, the video.
struct RecordOptions {
  HeadlessHost::Options host;
  std::string art;    // --art FILE, or ""
  std::string video;  // empty: no video
  int video_height = 1080;
  bool quiet = false;  // no progress line
};

// Fills `options` from the command line (trace on, as the recorder always
// writes one).
cli::Parsed read_record_command_line(int argc, char* const* argv, RecordOptions& options);
// `art`: --art FILE, or "".
cli::Parsed read_record_command_line(int argc, char* const* argv, HeadlessHost::Options& options, std::string& art);

}  // namespace whisker
