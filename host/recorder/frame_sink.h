#pragma once
// What the recorder hands a video file, a GIF writer or a test while the show
// plays: every picture that differs from the one before it, from the virtual
// time it stands at, and the speaker's sound (48 kHz mono).
//
// The recorder keeps these rules, so a sink can count on them and need not
// check them itself:
//   - the first frame stands at time 0: a show whose first changed picture
//     comes later, or already shows something, gets the start-up mode's
//     empty page at 0 first;
//   - each frame stands at a later time than the one before: no two frames
//     share a time;
//   - the sound arrives in order, from sample 0, each stretch right after
//     the one before, and never reaches past the time it is rendered to
//     (until_ns never goes back). It lags the pictures by up to a second and
//     is complete to the end of the show when the recorder finishes.
// A sink that cannot write what it is given throws std::runtime_error; the
// recorder ends the run and reports the reason.
#include <cstdint>
#include <limits>
#include <vector>

#include "host/common/picture.h"

namespace whisker {

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // `picture` stands from t_ns until the next frame; scene is the scene
  // playing (0 once the show has ended).
  virtual void frame(int64_t t_ns, const Picture& picture, int scene) = 0;
  // The next samples of the sound; until_ns is the time they reach.
  virtual void sound(const std::vector<int16_t>& samples, int64_t until_ns) = 0;
};

// Hands every frame and every stretch of sound to each of its sinks, in the
// order they were added, so the recorder can feed a video and a GIF at
// once. It checks the rules above on the way through: a frame or a sound
// out of order is a fault of the feeder (std::logic_error), not something
// any sink should have to survive.
class FanOutSink : public FrameSink {
 public:
  void add(FrameSink& sink) { sinks_.push_back(&sink); }
  bool empty() const { return sinks_.empty(); }

  void frame(int64_t t_ns, const Picture& picture, int scene) override;
  void sound(const std::vector<int16_t>& samples, int64_t until_ns) override;

 private:
  std::vector<FrameSink*> sinks_;
  bool have_frame_ = false;
  int64_t last_frame_ns_ = 0;
  int64_t sound_until_ns_ = 0;
};

// A stretch of the show, from start_ns to end_ns of its time, handed on to
// another sink as a show of its own: the picture standing at start_ns is
// its first frame, at 0; the frames up to end_ns follow at their times less
// start_ns; the sound is cut at the same two moments, to the sample. It
// keeps the rules above for the sink it feeds.
class RangeSink : public FrameSink {
 public:
  static constexpr int64_t no_end = INT64_MAX;
  RangeSink(FrameSink& to, int64_t start_ns, int64_t end_ns);

  void frame(int64_t t_ns, const Picture& picture, int scene) override;
  void sound(const std::vector<int16_t>& samples, int64_t until_ns) override;

  // The show ended at show_end_ns: the stretch's length (what the sink is
  // finished at), with its first frame handed on if none was yet; -1 when
  // the show ended before start_ns, so that nothing of it is in the stretch.
  int64_t finish(int64_t show_end_ns);

 private:
  FrameSink& to_;
  int64_t start_ns_, end_ns_;
  int64_t first_sample_, end_sample_;  // the sound's, 48 kHz
  int64_t samples_seen_ = 0;
  Picture standing_;
  int standing_scene_ = 0;
  bool have_standing_ = false, started_ = false;
  std::vector<int16_t> cut_;
  void start();
};

}  // namespace whisker
