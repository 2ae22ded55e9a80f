#include "apps/record_options.h"

#include <utility>

#include "host/recorder/key_script.h"
#include "host/recorder/video/video_format.h"

namespace whisker {

namespace {

const cli::Program program = {
    "whisker-record",
    "--out DIR [OPTION]...",
    "Plays the Whisker #20 intro headless, as fast as the machine goes, and writes\n"
    "what it saw and heard into DIR: trace.tsv, scene-N.png and show.wav.\n",
    "Exit status: 0 when the show ended, 1 for a failure, 2 for bad options,\n"
    "3 when the keys ran out (the scene is named on standard error).\n"};

}  // namespace

cli::Parsed read_record_command_line(int argc, char* const* argv, HeadlessHost::Options& host_options,
                                     std::string& art) {
  RecordOptions all;
  cli::Parsed parsed = read_record_command_line(argc, argv, all);
  host_options = std::move(all.host);
  art = std::move(all.art);
  return parsed;
}

cli::Parsed read_record_command_line(int argc, char* const* argv, RecordOptions& record) {
  record = {};
  HeadlessHost::Options& options = record.host;
  std::string& art = record.art;
  options.trace = true;
  bool have_out = false;
  // One row per option; the --help text is made from these rows.
  const std::vector<cli::Option> table = {
      {"out", 'o', "DIR", "write the files into DIR (created if missing)",
       [&](std::string_view v) -> std::string {
         if (v.empty()) return "needs a directory";
         options.out_dir = std::string(v);
         have_out = true;
         return "";
       }},
      cli::time_option(options.time),
      {"keys", 'k', "TEXT",
       "the keys typed, one each time the show asks for one;\n"
       "escapes \\r \\n \\t \\e \\\\ \\xNN; \\x00 then a scan code\n"
       "is a key without a character; \\pSECONDS pauses\n"
       "before the next key (\\p1.5)",
       [&](std::string_view v) -> std::string {
         std::string why;
         auto script = read_key_script(v, &why);
         if (!script) return why;
         options.keys = std::move(script->keys);
         options.key_pauses = std::move(script->pauses_ns);
         return "";
       }},
      {"key-pause", 0, "SECONDS",
       "wait SECONDS of the show's time before every key\n(default 0); \\pSECONDS in the keys waits before one",
       [&](std::string_view v) -> std::string {
         const auto ns = read_pause_seconds(v);
         if (!ns) return cli::quoted(v) + " is not a number of seconds up to 3600";
         options.key_pause = *ns;
         return "";
       }},
      {"vga-text", 0, nullptr,
       "draw the text mode as a VGA card does: 9-pixel\ncells, 720x400 pictures, line drawing joined up",
       [&](std::string_view) -> std::string {
         options.vga_text = true;
         return "";
       }},
      {"frames", 0, nullptr, "also every changed frame as frames/NNNNNN.png,\nlisted in frames.tsv",
       [&](std::string_view) -> std::string {
         options.frames = true;
         return "";
       }},
      {"video", 0, "FILE",
       "also the show as one video file with its sound:\n"
       "FILE.mkv lossless (FFV1, FLAC), FILE.mp4 (H.264,\n"
       "AAC) or FILE.webm (VP9, Opus)",
       [&](std::string_view v) -> std::string {
         if (!video_container_for(v)) return cli::quoted(v) + " does not end in .mkv, .mp4 or .webm";
         record.video = std::string(v);
         return "";
       }},
      {"video-height", 0, "N", "the video's lines (an even number, 120 to 4320;\ndefault 1080); 4:3 wide",
       [&](std::string_view v) -> std::string {
         const auto n = cli::read_whole_number(v, 120, 4320);
         if (!n || *n % 2) return cli::quoted(v) + " is not an even number from 120 to 4320";
         record.video_height = *n;
         return "";
       }},
      {"quiet", 'q', nullptr, "no progress line while the video is made",
       [&](std::string_view) -> std::string {
         record.quiet = true;
         return "";
       }},
      cli::art_option(art),
  };
  cli::Parsed parsed = cli::parse(program, table, argc, argv);
  if (parsed.run && !have_out) return cli::usage_error(program, "--out DIR is required");
  return parsed;
}

}  // namespace whisker
