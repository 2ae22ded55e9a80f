#pragma once
// How far ahead of the speaker the window keeps its sound queued. A stall
// longer than the queue (a loaded machine, a dragged window) leaves the
// device with nothing to play: a hole in the tune. After such an underrun
// the cushion grows, step by step up to a limit, and the window holds the
// picture back by the same latency so that picture and sound stay in step.
// Silence is queued only while sound is still waiting in the queue, so a
// quiet show lets the queue run dry and costs nothing.
#include <cstdint>

namespace whisker {

class AudioCushion {
 public:
  static constexpr int64_t start_ns = 50'000'000;
  static constexpr int64_t step_ns = 50'000'000;
  static constexpr int64_t most_ns = 200'000'000;

  enum class Action {
    queue,  // append the block
    prime,  // queue prime_bytes() of silence, then the block (sound starts)
    trim,   // drop what is queued (it fell far behind the show), then the block
    skip,   // leave the block out: silence, with no sound left in the queue
  };

  explicit AudioCushion(int sample_rate) : sample_rate_(sample_rate) {}

  // Before each block (16-bit mono) is queued: the bytes still queued,
  // whether the block holds any sound, and its size. ahead_bytes: how far
  // the show runs ahead of the wall clock (a still, quiet picture lets it),
  // so that a sound starting then still plays at its moment.
  Action plan(uint32_t queued_bytes, bool block_sounds, uint32_t block_bytes, uint32_t ahead_bytes = 0);
  // The silence to put before the block after Action::prime.
  uint32_t prime_bytes() const { return prime_bytes_; }

  int64_t latency_ns() const { return latency_ns_; }
  uint32_t latency_bytes() const {
    return static_cast<uint32_t>(latency_ns_ * sample_rate_ / 1'000'000'000) * 2;
  }
  // No sound waits in the queue: nothing is due for the speaker.
  bool quiet() const { return !sound_pending_; }
  int underruns() const { return underruns_; }

 private:
  int sample_rate_;
  int64_t latency_ns_ = start_ns;
  bool sound_pending_ = false;  // sound in the queue that may not have played yet
  uint32_t silent_tail_ = 0;    // bytes of silence queued after the last sound
  int underruns_ = 0;
  uint32_t prime_bytes_ = 0;
};

}  // namespace whisker
