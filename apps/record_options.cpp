/*
 * Turns whisker-record's command line into a RecordOptions that the recorder can run from, or into
 * a Parsed that tells the program to stop. Each option is a row whose lambda checks its own value
 * and writes it straight into the caller's record while cli::parse runs. Rules that join two
 * options wait until the whole line is read, since options may come in any order: first the
 * required --out, then the default keys, then check_video_choices. Times are kept in nanoseconds,
 * except keyframe_interval and hold, which become seconds.
 */
#include "apps/record_options.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "host/recorder/key_script.h"
#include "host/recorder/animation_writer.h"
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

// The encoder's choices that only some formats have.
std::string check_video_choices(const RecordOptions& r) {
  // These two checks come before the container is asked for: past them, a format is set exactly
  // when the video goes to standard output.
  if (r.video == "-" && r.format.empty()) return "--video - needs --format mkv, webm or mp4";
  if (!r.format.empty() && r.video != "-") return "--format is for --video - (a file's name says its format)";
  const char* container = record_video_container(r);
  const std::string kind = container ? container : "";
  if (r.loop && !AnimationWriter::kind_for(r.video, nullptr)) return "--loop is for a .gif, .apng or .png";
  // No container means no video at all, or a GIF or APNG, so one test refuses --fps for both.
  if (r.fps > 0 && !container) return "--fps is for a .mkv, .mp4 or .webm video";
  // --start 0 equals the default and passes even without --video; --end 0 counts as given, because
  // only -1 means no end.
  if ((r.start_ns > 0 || r.end_ns >= 0) && r.video.empty()) return "--start and --end are for a --video";
  if (r.video_height_given && r.video.empty()) return "--video-height is for a --video";
  // Equal times are refused too, as the stretch would be empty: --start 2 --end 2 fails. --end 0
  // alone fails here as well, since start_ns is then 0.
  if (r.end_ns >= 0 && r.end_ns <= r.start_ns) return "--end must come after --start";
  if (r.lossless) {
    if (kind != "webm") return "--lossless is for a .webm video (a .mkv always is lossless)";
    if (r.crf >= 0) return "--crf is for a lossy video, not one with --lossless";
  }
  // 0 is a real quality, so "not given" is -1 and the test is >= 0. The option's row lets 0 to 63
  // through for both formats, and the lower .mp4 limit is applied here: --crf 55 passes for
  // show.webm and is refused for show.mp4.
  if (r.crf >= 0) {
    if (kind != "mp4" && kind != "webm") return "--crf is for a .mp4 or .webm video";
    if (kind == "mp4" && r.crf > 51) return "--crf " + std::to_string(r.crf) + " is more than .mp4's 51";
  }
  // The same name can be right for one container and wrong for another: "fast" passes for mp4 and
  // is refused for webm. The lists in the two messages repeat these arrays by hand, so change them
  // together.
  if (!r.preset.empty()) {
    static const char* const h264[] = {"ultrafast", "superfast", "veryfast", "faster", "fast",
                                       "medium",    "slow",      "slower",   "veryslow"};
    static const char* const vp9[] = {"realtime", "good", "best"};
    if (kind == "mp4") {
      // r.preset is a std::string, so find compares the text and not the pointers.
      if (std::find(std::begin(h264), std::end(h264), r.preset) == std::end(h264))
        return "--preset " + cli::quoted(r.preset) + " is not one of ultrafast, superfast, veryfast, faster, fast, medium, slow, slower, veryslow";
    } else if (kind == "webm") {
      if (std::find(std::begin(vp9), std::end(vp9), r.preset) == std::end(vp9))
        return "--preset " + cli::quoted(r.preset) + " is not one of realtime, good, best";
    } else {
      return "--preset is for a .mp4 or .webm video";
    }
  }
  return "";
}

}  // namespace

// Used by the checks above and by the program when it opens the encoder, so both agree on the
// format.
const char* record_video_container(const RecordOptions& r) {
  // As a file of that name would be (a bare extension is no name).
  if (r.video == "-") return video_container_for("standard-output." + r.format);
  return video_container_for(r.video);
}

// For a caller that wants only the host's part. The full reader still runs, so video options are
// parsed and checked, then dropped with the local record. Both outputs are overwritten even when
// parsed.run is false.
cli::Parsed read_record_command_line(int argc, char* const* argv, Recorder::Options& host_options,
                                     std::string& art) {
  RecordOptions all;
  cli::Parsed parsed = read_record_command_line(argc, argv, all);
  host_options = std::move(all.host);
  art = std::move(all.art);
  return parsed;
}

cli::Parsed read_record_command_line(int argc, char* const* argv, RecordOptions& record) {
  // Clears whatever the caller's record held, so this must stay ahead of the trace setting and the
  // parsing.
  record = {};
  Recorder::Options& options = record.host;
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
       "before the next key (\\p1.5); without it, a whole\n"
       "visit: a key, 0, n, each after a pause to read",
       [&](std::string_view v) -> std::string {
         std::string why;
         auto script = read_key_script(v, &why);
         if (!script) return why;
         // Keys and pauses come from one script and are replaced together. keys_given then stops
         // the default visit below from overwriting them.
         options.keys = std::move(script->keys);
         options.key_pauses = std::move(script->pauses_ns);
         record.keys_given = true;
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
       "AAC) or FILE.webm (VP9, Opus); or without sound,\n"
       "in the 16 colours: FILE.gif, FILE.apng or FILE.png;\n"
       "- for standard output, with --format",
       [&](std::string_view v) -> std::string {
         // "-" has no ending to judge, so it is let through here and check_video_choices asks for
         // its --format.
         if (v != "-" && !video_container_for(v) && !AnimationWriter::kind_for(std::string(v), nullptr))
           return cli::quoted(v) + " does not end in .mkv, .mp4, .webm, .gif, .apng or .png";
         record.video = std::string(v);
         return "";
       }},
      {"format", 0, "NAME",
       "the format of --video - (standard output): mkv,\nwebm or mp4 (fragmented), each written as a stream:\nno index, length or chapters, so a saved one seeks\nonly as far as it is read",
       [&](std::string_view v) -> std::string {
         // These names double as file endings: record_video_container appends them to a made-up
         // file name.
         if (v != "mkv" && v != "webm" && v != "mp4") return cli::quoted(v) + " is not one of mkv, webm, mp4";
         record.format = std::string(v);
         return "";
       }},
      {"video-height", 0, "N", "the video's lines (an even number, 120 to 4320;\ndefault 1080); 4:3 wide",
       [&](std::string_view v) -> std::string {
         const auto n = cli::read_whole_number(v, 120, 4320);
         if (!n || *n % 2) return cli::quoted(v) + " is not an even number from 120 to 4320";
         record.video_height = *n;
         // The number alone cannot show that it was asked for: a GIF is 480 lines high by default,
         // but --video-height 1080 must give it 1080.
         record.video_height_given = true;
         return "";
       }},
      {"keyframe-interval", 0, "SECONDS",
       "at most SECONDS of the show between two keyframes\n(default 2; .mp4, .webm): how close before any\nmoment a player finds a picture to start from",
       [&](std::string_view v) -> std::string {
         const auto ns = read_pause_seconds(v);
         // The value is in nanoseconds, so 10'000'000 is 0.01 s. Unlike the other times, 0 is
         // refused here.
         if (!ns || *ns < 10'000'000) return cli::quoted(v) + " is not a number of seconds from 0.01 to 3600";
         // Nanoseconds to seconds: 2'500'000'000 becomes 2.5.
         record.keyframe_interval = static_cast<double>(*ns) / 1e9;
         return "";
       }},
      {"hold", 0, "SECONDS", "the last picture stands SECONDS after the show's\nend, with silence (default 1)",
       [&](std::string_view v) -> std::string {
         const auto ns = read_pause_seconds(v);
         if (!ns) return cli::quoted(v) + " is not a number of seconds up to 3600";
         record.hold = static_cast<double>(*ns) / 1e9;
         return "";
       }},
      {"fps", 0, "N",
       "a constant N frames a second (1 to 420), each the\npicture standing at its moment (.mkv, .mp4, .webm;\na .gif or .apng has every frame at its own time);\nwithout it every changed frame at its own time",
       [&](std::string_view v) -> std::string {
         const auto n = cli::read_whole_number(v, 1, 420);
         if (!n) return cli::quoted(v) + " is not a whole number from 1 to 420";
         record.fps = *n;
         return "";
       }},
      {"crf", 0, "N", "the quality of .mp4 (0 to 51, default 16) or .webm\n(0 to 63, default 30): lower is better and larger",
       [&](std::string_view v) -> std::string {
         const auto n = cli::read_whole_number(v, 0, 63);
         if (!n) return cli::quoted(v) + " is not a whole number from 0 to 63";
         record.crf = *n;
         return "";
       }},
      {"start", 0, "SECONDS",
       "the video begins at SECONDS of the show's time\n(the picture standing then, at 0; the sound\ncut there too)",
       [&](std::string_view v) -> std::string {
         const auto ns = read_pause_seconds(v);
         if (!ns) return cli::quoted(v) + " is not a number of seconds up to 3600";
         record.start_ns = *ns;
         return "";
       }},
      {"end", 0, "SECONDS", "the video ends at SECONDS of the show's time\n(then the --hold)",
       [&](std::string_view v) -> std::string {
         const auto ns = read_pause_seconds(v);
         if (!ns) return cli::quoted(v) + " is not a number of seconds up to 3600";
         record.end_ns = *ns;
         return "";
       }},
      {"lossless", 0, nullptr,
       "a .webm in VP9's lossless mode, in RGB: every pixel\nthe show's (sound in Opus still; no --crf)",
       [&](std::string_view) -> std::string {
         record.lossless = true;
         return "";
       }},
      {"preset", 0, "NAME",
       "how hard the encoder works: for .mp4 ultrafast ..\nveryslow (default veryfast), for .webm realtime\n(the quickest), good or best (default: between\nrealtime and good); a faster one makes larger files",
       [&](std::string_view v) -> std::string {
         // An empty name would look the same as no --preset, which means the format's own.
         if (v.empty()) return "needs a name";
         record.preset = std::string(v);
         return "";
       }},
      {"loop", 0, nullptr, "a .gif or .apng plays again and again (else once)",
       [&](std::string_view) -> std::string {
         record.loop = true;
         return "";
       }},
      {"quiet", 'q', nullptr, "no progress line while the video is made",
       [&](std::string_view) -> std::string {
         record.quiet = true;
         return "";
       }},
      cli::art_option(art),
  };
  // Runs the lambdas above, so the record is filled from here on. For --help, --version or a usage
  // error run is false, and the steps below are skipped: --help works without --out.
  cli::Parsed parsed = cli::parse(program, table, argc, argv);
  if (parsed.run && !have_out) return cli::usage_error(program, "--out DIR is required");
  // The default script gives five keys: a blank after 2 s, 0 after 3 s, Enter, n after 2 s, Enter.
  // keys_given stays false, and the program uses that to print its note about the missing --keys.
  if (parsed.run && !record.keys_given) {
    auto visit = read_key_script(default_visit_keys);
    options.keys = std::move(visit->keys);
    options.key_pauses = std::move(visit->pauses_ns);
  }
  if (parsed.run) {
    const std::string why = check_video_choices(record);
    if (!why.empty()) return cli::usage_error(program, why);
  }
  return parsed;
}

}  // namespace whisker
