/*
 * Stands between the recorder and its outputs and adjusts or checks what passes. One class hands
 * the feed to several sinks and throws when times run backwards, one cuts out a stretch and shifts
 * it to begin at 0, and one moves a frame that is not later than the last a nanosecond past it.
 * Each is a sink itself, so they can be chained. A RangeSink needs its finish call after the last
 * frame, because its standing picture may still be waiting then.
 */
#include "host/recorder/frame_sink.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace whisker {

void FanOutSink::frame(int64_t t_ns, const Picture& picture, int scene) {
  const bool from_zero = times_ == Times::from_zero;
  if (from_zero && !have_frame_ && t_ns != 0)
    throw std::logic_error("the first frame stands at " + std::to_string(t_ns) + " ns, not at 0");
  // Under from_zero each frame must be strictly later; as_taken lets two share a time.
  if (have_frame_ && (from_zero ? t_ns <= last_frame_ns_ : t_ns < last_frame_ns_))
    throw std::logic_error("a frame at " + std::to_string(t_ns) + " ns after one at " + std::to_string(last_frame_ns_));
  have_frame_ = true;
  last_frame_ns_ = t_ns;
  for (FrameSink* sink : sinks_)
    if (sink->takes_frames()) sink->frame(t_ns, picture, scene);
}

void FanOutSink::scene_ends(int scene, const Display& display) {
  for (FrameSink* sink : sinks_) sink->scene_ends(scene, display);
}

bool FanOutSink::takes_frames() const {
  return std::any_of(sinks_.begin(), sinks_.end(), [](const FrameSink* s) { return s->takes_frames(); });
}

bool FanOutSink::takes_sound() const {
  return std::any_of(sinks_.begin(), sinks_.end(), [](const FrameSink* s) { return s->takes_sound(); });
}

void FanOutSink::sound(const std::vector<int16_t>& samples, int64_t until_ns) {
  if (until_ns < sound_until_ns_)
    throw std::logic_error("sound up to " + std::to_string(until_ns) + " ns after sound up to " +
                           std::to_string(sound_until_ns_));
  sound_until_ns_ = until_ns;
  for (FrameSink* sink : sinks_)
    if (sink->takes_sound()) sink->sound(samples, until_ns);
}

namespace {
constexpr int sample_rate = 48000;
// The first sample that plays at or after t_ns.
int64_t sample_at(int64_t t_ns) {
  // Kept as it is, so an open end stays open instead of being scaled to a finite sample number.
  if (t_ns == RangeSink::no_end) return RangeSink::no_end;
  // Rounds up: 0 ns gives sample 0, 1 ns already gives sample 1. The product needs 128 bits, since
  // 64 would overflow after about 53 hours.
  return static_cast<int64_t>((static_cast<__int128>(t_ns) * sample_rate + 999'999'999) / 1'000'000'000);
}
}  // namespace

RangeSink::RangeSink(FrameSink& to, int64_t start_ns, int64_t end_ns)
    : to_(to),
      start_ns_(start_ns),
      end_ns_(end_ns),
      first_sample_(sample_at(start_ns)),
      end_sample_(sample_at(end_ns)) {}

void RangeSink::start() {
  started_ = true;
  to_.frame(0, standing_, standing_scene_);
}

void RangeSink::frame(int64_t t_ns, const Picture& picture, int scene) {
  if (t_ns >= end_ns_) return;
  if (t_ns <= start_ns_) {
    // Stands at the start, unless a later one comes by then.
    standing_ = picture;
    standing_scene_ = scene;
    have_standing_ = true;
    if (t_ns == start_ns_) start();
    return;
  }
  if (!started_) start();  // the first frame stands at 0, so one stands
  to_.frame(t_ns - start_ns_, picture, scene);
}

void RangeSink::sound(const std::vector<int16_t>& samples, int64_t until_ns) {
  const int64_t from = samples_seen_, to = from + static_cast<int64_t>(samples.size());
  samples_seen_ = to;
  // The overlap of this stretch and the range: samples 0 to 48000 with a start at 0.5 s leave
  // 24000 to 48000.
  const int64_t a = std::max(from, first_sample_), b = std::min(to, end_sample_);
  if (a >= b) return;
  cut_.assign(samples.begin() + (a - from), samples.begin() + (b - from));
  to_.sound(cut_, std::max<int64_t>(0, std::min(until_ns, end_ns_) - start_ns_));
}

int64_t RangeSink::finish(int64_t show_end_ns) {
  // A show that ends at 0 with a range from 0 still counts, with length 0.
  if (show_end_ns <= start_ns_ && start_ns_ > 0) return -1;
  if (!started_ && have_standing_) start();
  return std::min(show_end_ns, end_ns_) - start_ns_;
}

void TimelineSink::frame(int64_t t_ns, const Picture& picture, int scene) {
  int64_t at = t_ns;
  if (!started_) {
    started_ = true;
    const bool empty =
        std::all_of(picture.pixels.begin(), picture.pixels.end(), [](uint8_t c) { return (c & 15) == 0; });
    if (empty) {
      at = 0;
    } else {
      moved_ = picture;
      moved_.t_ns = 0;
      std::fill(moved_.pixels.begin(), moved_.pixels.end(), 0);
      to_.frame(0, moved_, scene);
    }
  } else if (at <= last_ns_) {
    // Measured from the time handed on, not the one taken: three frames taken at 100 go out at
    // 100, 101 and 102.
    at = last_ns_ + 1;  // never two frames at one time
  }
  last_ns_ = at;
  // The picture is copied only when its own time must change.
  if (picture.t_ns == at) {
    to_.frame(at, picture, scene);
    return;
  }
  moved_ = picture;
  moved_.t_ns = at;
  to_.frame(at, moved_, scene);
}

}  // namespace whisker
