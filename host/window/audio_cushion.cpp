#include "host/window/audio_cushion.h"

#include <algorithm>

namespace whisker {

AudioCushion::Action AudioCushion::plan(uint32_t queued, bool sounds, uint32_t bytes, uint32_t ahead) {
  // What the queue should hold in front of this block: the cushion, and as
  // much again as the show has run ahead.
  const uint32_t expected = latency_bytes() + (ahead & ~1u);
  Action action = Action::queue;
  prime_bytes_ = 0;
  if (queued == 0) {
    // Dry while sound was still due: the device went without.
    if (sound_pending_) {
      ++underruns_;
      latency_ns_ = std::min(latency_ns_ + step_ns, most_ns);
    }
    sound_pending_ = false;
    silent_tail_ = 0;
  } else if (sound_pending_ && queued <= silent_tail_) {
    // Only the silence after the last sound is left: it has all played.
    sound_pending_ = false;
  }
  if (!sound_pending_ && !sounds) return Action::skip;
  if (!sound_pending_ && queued < expected) {
    // Sound starts after a quiet spell: fill the cushion first.
    action = Action::prime;
    prime_bytes_ = (expected - queued) & ~1u;
  } else if (queued > expected + 2 * latency_bytes()) {
    action = Action::trim;
  }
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
