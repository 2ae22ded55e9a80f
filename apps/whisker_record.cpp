// whisker-record: the show on a headless host that never sleeps. Writes the
// trace, the picture at the end of every scene, the sound and, on request,
// every changed frame into --out, and on request a video file.
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "apps/record_options.h"
#include "apps/startup.h"
#include "host/system/child_process.h"
#include "host/recorder/animation_writer.h"
#include "host/recorder/recorder.h"
#include "host/files/output_file.h"
#include "host/system/program_files.h"
#if WHISKER_RECORD_VIDEO
#include "host/recorder/video/video_encoder.h"
#endif
#include "host/system/standard_streams.h"
#include "scenes/show.h"
#include "services/errors.h"

using namespace whisker;

namespace {

// mkdir -p
bool make_dirs(const std::string& path, std::string& error) {
  std::string partial;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    partial = path.substr(0, next);
    pos = next + 1;
    if (partial.empty()) continue;
    if (mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) {
      error = partial + ": " + std::strerror(errno);
      return false;
    }
  }
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = path + ": not a directory";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // The pictures, pages and compressors' buffers are a few hundred kB each,
  // made and freed again and again: kept in the heap, not mapped afresh
  // each time (and faulted in page by page), nor handed back at every free.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
  mallopt(M_TOP_PAD, 8 << 20);
  guard_standard_streams();
  end_commands_on(terminating_signals);
  RecordOptions record;
  const cli::Parsed parsed = read_record_command_line(argc, argv, record);
  if (!parsed.run) return cli::report(parsed);
  Recorder::Options& options = record.host;
  const std::string& art = record.art;

  // A GIF or APNG is our own code, without the video libraries.
  AnimationWriter::Kind kind = AnimationWriter::Kind::gif;
  const bool animation = !record.video.empty() && record.video != "-" && AnimationWriter::kind_for(record.video, &kind);
  // A video is bytes for a file or a program: on a terminal it would only
  // garble the screen.
  if (record.video == "-" && isatty(STDOUT_FILENO)) {
    std::fprintf(stderr, "whisker-record: --video - writes the video to standard output, which is a terminal: "
                         "send it to a file or a program (> show.%s, | player -)\n", record.format.c_str());
    return exit_status::bad_options;
  }
#if !WHISKER_RECORD_VIDEO
  if (!record.video.empty() && !animation) {
    // The video libraries take longer to load than a whole show takes to
    // record: only a run that makes a video has them, as its helper.
    const std::string helper = find_helper_program(program_file_places(program_directory()), video_recorder_name);
    if (!helper.empty()) execv(helper.c_str(), argv);
    // Only the Debian packages install the helper apart (it brings the
    // video libraries): say which package has it.
    if (helper.empty())
      std::fprintf(stderr, "whisker-record: cannot write the video %s: %s is not installed (it is in the package %s)\n",
                   record.video.c_str(), video_recorder_name, video_package_name);
    else
      std::fprintf(stderr, "whisker-record: cannot write the video %s: %s: %s\n", record.video.c_str(), helper.c_str(),
                   std::strerror(errno));
    return exit_status::failed;
  }
#endif
  if (!record.keys_given)
    std::fprintf(stderr, "whisker-record: no --keys, so a whole visit: a key at the prompt, 0 and Enter (the art in "
                         "the text mode), n and Enter (no stopping), each after a pause to read; --keys gives other "
                         "answers (see --help)\n");

  std::string error;
  if (!make_dirs(options.out_dir, error) || !lock_output_directory(options.out_dir, &error)) {
    std::fprintf(stderr, "whisker-record: %s\n", error.c_str());
    return exit_status::failed;
  }

  std::unique_ptr<AnimationWriter> animated;
  if (animation) {
    AnimationWriter::Options ao;
    ao.path = record.video;
    ao.kind = kind;
    ao.height = record.video_height_given ? record.video_height : 480;
    ao.loop = record.loop;
    ao.hold = record.hold;
    animated = std::make_unique<AnimationWriter>(ao);
    if (!animated->open(&error)) {
      std::fprintf(stderr, "whisker-record: %s\n", error.c_str());
      return exit_status::failed;
    }
  }

#if WHISKER_RECORD_VIDEO
  std::unique_ptr<VideoEncoder> video;
  if (!record.video.empty() && !animation) {
    VideoEncoder::Options vo;
    vo.path = record.video;
    if (record.video == "-") {
      const char* container = record_video_container(record);
      vo.container = container ? container : "";
    }
    vo.height = record.video_height;
    vo.progress = !record.quiet;
    vo.keyframe_interval = record.keyframe_interval;
    vo.hold = record.hold;
    vo.fps = record.fps;
    vo.crf = record.crf;
    vo.lossless = record.lossless;
    vo.show_offset_ns = record.start_ns;
    vo.preset = record.preset;
    video = VideoEncoder::open(vo, &error);
    if (!video) {
      std::fprintf(stderr, "whisker-record: %s\n", error.c_str());
      return exit_status::failed;
    }
  }
#endif
  // The one sink of the --video, or the stretch of the show it holds.
  FrameSink* video_sink = animated.get();
#if WHISKER_RECORD_VIDEO
  if (video) video_sink = video.get();
#endif
  std::unique_ptr<RangeSink> range;
  if (video_sink && (record.start_ns > 0 || record.end_ns >= 0)) {
    range = std::make_unique<RangeSink>(*video_sink, record.start_ns,
                                        record.end_ns >= 0 ? record.end_ns : RangeSink::no_end);
    video_sink = range.get();
  }
  if (video_sink) options.sinks.push_back(video_sink);
  // Where the video ends, in its own time: the show's end, or the end of
  // its stretch; -1 when the stretch starts after the show's end.
  auto video_end = [&](int64_t show_end_ns) { return range ? range->finish(show_end_ns) : show_end_ns; };
  auto past_the_end = [&](int64_t show_end_ns) {
    std::fprintf(stderr, "whisker-record: --start %.3f is past the show's end (%.3f s): no video is written\n",
                 static_cast<double>(record.start_ns) / 1e9, static_cast<double>(show_end_ns) / 1e9);
  };

  int status = exit_status::failed;
  // Why the show stopped, said after the video's last progress line (which
  // a terminal shows in place: the reason on it would be glued to it).
  std::string stopped;
  auto say_stopped = [&] {
    if (!stopped.empty()) std::fprintf(stderr, "whisker-record: %s\n", stopped.c_str());
    stopped.clear();
  };
  try {
    Recorder host(options);
    if (!host.write_error().empty()) {
      std::fprintf(stderr, "whisker-record: %s\n", host.write_error().c_str());
      return exit_status::failed;
    }
    ArtStandIn stand_in;
    if (!prepare_show_files("whisker-record", art, host, stand_in)) return exit_status::failed;
    Services s(host);
    s.display().set_vga_text(options.vga_text);
    const ShowEnd end = play_show(s);
    status = end.status;
    stopped = end.reason;
    if (status == exit_status::out_of_keys) {
      try {
        host.stopped(s.display());
      } catch (const ShowStopped& e) {
        say_stopped();
        stopped = e.reason;
        status = e.status;
      }
    }
    if (!host.finish(s.clock().now(), &error)) {
      say_stopped();
      std::fprintf(stderr, "whisker-record: %s\n", error.c_str());
      return exit_status::failed;
    }
#if WHISKER_RECORD_VIDEO
    if (video && status == exit_status::failed) {
      video.reset();  // what it holds is not the show: its .part goes
    } else if (video && video_end(s.clock().now()) < 0) {
      say_stopped();
      past_the_end(s.clock().now());
      video.reset();
      if (status == exit_status::ended) status = exit_status::failed;
    } else if (video) {
      std::string note;
      if (record.end_ns >= 0 && record.end_ns < s.clock().now()) video->ends_before_the_show();
      if (!video->finish(video_end(s.clock().now()), status == exit_status::ended, &error, &note)) {
        say_stopped();
        std::fprintf(stderr, "whisker-record: %s\n", error.c_str());
        return exit_status::failed;
      }
      say_stopped();
      if (!note.empty()) std::fprintf(stderr, "whisker-record: %s\n", note.c_str());
    }
#endif
    if (animated && status == exit_status::ended && video_end(s.clock().now()) < 0) {
      past_the_end(s.clock().now());
      status = exit_status::failed;
    } else if (animated && status == exit_status::ended) {
      if (!animated->finish(video_end(s.clock().now()), &error)) {
        std::fprintf(stderr, "whisker-record: %s\n", error.c_str());
        return exit_status::failed;
      }
    } else if (animated && status == exit_status::out_of_keys) {
      say_stopped();
      std::fprintf(stderr, "whisker-record: the show did not end: %s is not written\n", record.video.c_str());
    }
    say_stopped();
    if (status == exit_status::out_of_keys)
      std::fprintf(stderr, "whisker-record: to go on, add to --keys one answer for each wait left: a blank at the key "
                           "prompt, 0 to 3 and \\r for the screen mode, s or n and \\r for the paging, a blank at "
                           "each page\n");
  } catch (const ShowStopped& e) {
    say_stopped();
    std::fprintf(stderr, "whisker-record: %s\n", e.reason.c_str());
    return exit_status::failed;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "whisker-record: out of memory\n");
    return exit_status::failed;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "whisker-record: %s\n", e.what());
    return exit_status::failed;
  }
  return status;
}
