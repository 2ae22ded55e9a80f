#include "host/recorder/frame_sink.h"

#include <stdexcept>
#include <string>

namespace whisker {

void FanOutSink::frame(int64_t t_ns, const Picture& picture, int scene) {
  if (!have_frame_ && t_ns != 0)
    throw std::logic_error("the first frame stands at " + std::to_string(t_ns) + " ns, not at 0");
  if (have_frame_ && t_ns <= last_frame_ns_)
    throw std::logic_error("a frame at " + std::to_string(t_ns) + " ns after one at " + std::to_string(last_frame_ns_));
  have_frame_ = true;
  last_frame_ns_ = t_ns;
  for (FrameSink* sink : sinks_) sink->frame(t_ns, picture, scene);
}

void FanOutSink::sound(const std::vector<int16_t>& samples, int64_t until_ns) {
  if (until_ns < sound_until_ns_)
    throw std::logic_error("sound up to " + std::to_string(until_ns) + " ns after sound up to " +
                           std::to_string(sound_until_ns_));
  sound_until_ns_ = until_ns;
  for (FrameSink* sink : sinks_) sink->sound(samples, until_ns);
}

}  // namespace whisker
