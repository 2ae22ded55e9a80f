#include "host/audio_cushion.h"

#include <algorithm>

namespace whisker {

AudioCushion::Action AudioCushion::plan(uint32_t queued, bool sounds, uint32_t bytes) {
  Action action = Action::queue;
  if (queued == 0) {
    // Dry while sound was still due: the device went without.
    if (sound_pending_) {
      ++underruns_;
      latency_ns_ = std::min(latency_ns_ + step_ns, most_ns);
    }
    sound_pending_ = false;
    silent_tail_ = 0;
    action = sounds ? Action::prime : Action::skip;
  } else {
    // Only the silence after the last sound is left: it has all played.
    if (sound_pending_ && queued <= silent_tail_) sound_pending_ = false;
    if (!sound_pending_ && !sounds)
      action = Action::skip;
    else if (queued > 3 * latency_bytes())
      action = Action::trim;
  }
  if (action == Action::skip) return action;
  if (action == Action::trim) silent_tail_ = 0;
  if (sounds) {
    sound_pending_ = true;
    silent_tail_ = 0;
  } else {
    silent_tail_ += bytes;
  }
  return action;
}

}  // namespace whisker
