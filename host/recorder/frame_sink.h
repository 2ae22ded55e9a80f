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
//
// The recorder's own files (the frames, the scene pictures, the sound) are
// sinks too, fed through a fan-out that takes every changed picture at the
// time of the refresh that showed it (as_taken: times never go back, the
// first frame is wherever the show's first change is); a TimelineSink makes
// the feed above of that for the video and the GIF.
#include <cstdint>
#include <limits>
#include <vector>

#include "host/common/picture.h"
#include "services/display.h"

namespace whisker {

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // `picture` stands from t_ns until the next frame; scene is the scene
  // playing (0 once the show has ended).
  virtual void frame(int64_t t_ns, const Picture& picture, int scene) = 0;
  // The next samples of the sound; until_ns is the time they reach.
  virtual void sound(const std::vector<int16_t>& samples, int64_t until_ns) = 0;
  // Scene `scene` (from 1) is over: the next begins, or the show ends or
  // stops, with `display` showing the scene's last picture, refreshed yet
  // or not.
  virtual void scene_ends(int scene, const Display& display) {
    (void)scene;
    (void)display;
  }
  // What it takes: a sink that takes no frames (the sound file) spares the
  // recorder a picture at every refresh, one that takes no sound (the
  // frame files) spares it rendering the sound.
  virtual bool takes_frames() const { return true; }
  virtual bool takes_sound() const { return true; }
};

// Hands every frame, every stretch of sound and every scene's end to each
// of its sinks that takes them, in the order they were added, so the
// recorder can feed a video and a GIF at once. It checks the rules on the
// way through (those above, or as_taken's): a frame or a sound out of order
// is a fault of the feeder (std::logic_error), not something any sink
// should have to survive.
class FanOutSink : public FrameSink {
 public:
  enum class Times { from_zero, as_taken };
  explicit FanOutSink(Times times = Times::from_zero) : times_(times) {}
  void add(FrameSink& sink) { sinks_.push_back(&sink); }
  bool empty() const { return sinks_.empty(); }

  void frame(int64_t t_ns, const Picture& picture, int scene) override;
  void sound(const std::vector<int16_t>& samples, int64_t until_ns) override;
  void scene_ends(int scene, const Display& display) override;
  bool takes_frames() const override;
  bool takes_sound() const override;

 private:
  Times times_;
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
  void scene_ends(int scene, const Display& display) override { to_.scene_ends(scene, display); }
  bool takes_frames() const override { return to_.takes_frames(); }
  bool takes_sound() const override { return to_.takes_sound(); }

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

// The frames as taken (as_taken above) handed on by the rules above: the
// show's first picture stands from 0 (a first change that shows just the
// start-up mode's empty page is that frame; any other first change gets
// that page at 0 before it), and a frame at the time of the one before is
// moved a nanosecond on. Sound and scenes pass as they come.
class TimelineSink : public FrameSink {
 public:
  explicit TimelineSink(FrameSink& to) : to_(to) {}

  void frame(int64_t t_ns, const Picture& picture, int scene) override;
  void sound(const std::vector<int16_t>& samples, int64_t until_ns) override { to_.sound(samples, until_ns); }
  void scene_ends(int scene, const Display& display) override { to_.scene_ends(scene, display); }
  bool takes_frames() const override { return to_.takes_frames(); }
  bool takes_sound() const override { return to_.takes_sound(); }

 private:
  FrameSink& to_;
  bool started_ = false;
  int64_t last_ns_ = 0;
  Picture moved_;  // a frame whose time is not the one it was taken at
};

}  // namespace whisker
