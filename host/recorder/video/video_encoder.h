#pragma once
// The recorder's video file: every changed frame at its exact virtual time
// and the speaker's sound, through libavformat/libavcodec, in the format the
// file's extension names:
//   .mkv   FFV1 (RGB, lossless) and FLAC
//   .mp4   H.264 (libx264, yuv420p) and AAC
//   .webm  VP9 (libvpx, yuv420p) and Opus
// Times are counted in 1/420 s, the common grid of the 60 and 70 Hz
// refreshes, so mode and rate changes need no new file. The picture is
// scaled sharply to 4:3 (as in the window) at the height asked for. The file
// is written as FILE.part and renamed when it is complete.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/recorder/frame_sink.h"
#include "host/common/sharp_scaler.h"

namespace whisker {

class VideoEncoder : public FrameSink {
 public:
  static constexpr int time_base = 420;  // units a second

  struct Options {
    // "-": standard output, as a stream (nothing sought back to, no .part,
    // no lock: the descriptor is the caller's), in `container`.
    std::string path;
    std::string container;  // "matroska", "webm" or "mp4"; "": by the name
    int height = 1080;
    bool progress = true;  // a progress line on standard error
    // At most this long between two keyframes, in show time: a still
    // picture gets a keyframe copy of itself so far apart, so a player
    // seeking anywhere finds a picture close before.
    double keyframe_interval = 2.0;
    // The last picture stands this long after the show's end, with silence.
    double hold = 1.0;
    // Frames a second of a constant-rate video (the picture standing at
    // each 1/fps s); 0: every changed frame at its own time.
    int fps = 0;
    int crf = -1;        // H.264/VP9 quality; -1: the format's own
    bool lossless = false;  // a .webm in VP9's lossless RGB
    // The show's time at the video's 0 (a stretch of the show from there),
    // so that the progress line counts the show's seconds.
    int64_t show_offset_ns = 0;
    std::string preset;  // H.264 preset, VP9 deadline; "": the format's own
  };

  // The width of a frame `height` lines high: 4:3, even.
  static int width_for(int height);

  // Opens the encoders and PATH.part; nullptr with one line in `error` when
  // either cannot be opened.
  static std::unique_ptr<VideoEncoder> open(const Options& options, std::string* error);
  ~VideoEncoder() override;

  // FrameSink; both throw std::runtime_error when encoding or writing fails.
  void frame(int64_t t_ns, const Picture& picture, int scene) override;
  void sound(const std::vector<int16_t>& samples, int64_t until_ns) override;

  // Ends the file at end_ns. complete: rename PATH.part to PATH; otherwise
  // (the show stopped before its end) PATH.part is removed and `note` says
  // so. false, with the reason in `error` and PATH.part removed, when it
  // cannot be finished.
  bool finish(int64_t end_ns, bool complete, std::string* error, std::string* note);
  // The video is a stretch that ends before the show did: its last
  // progress line ends the bar in the scene where the stretch ends.
  void ends_before_the_show() { ends_early_ = true; }

  // What went into the file, for the recorder's figures and the tests.
  int frames() const { return frames_; }
  const std::string& part_path() const { return part_; }

  struct Impl;

 private:
  explicit VideoEncoder(std::unique_ptr<Impl> impl);
  void show_progress(int64_t t_ns, bool last, bool complete = true);

  std::unique_ptr<Impl> impl_;
  std::string path_, part_;
  int frames_ = 0;
  bool progress_ = true, tty_ = false;
  bool to_stdout_ = false;
  bool ends_early_ = false;
  int64_t show_offset_ns_ = 0;
  bool drawn_ = false;  // a progress line stands unfinished on the terminal
  int scene_ = 0, scene_shown_ = -1;
  std::chrono::steady_clock::time_point started_, last_progress_;
};

}  // namespace whisker
