#include "host/recorder/sound_feed.h"

#include <algorithm>

namespace whisker {

void SoundFeed::refresh(int64_t t_ns) {
  // Without a frame to go before, the sound still goes out as the show
  // goes; checked at every refresh, so once a second is enough.
  if (t_ns - refreshed_ns_ < lag_ns) return;
  refreshed_ns_ = t_ns;
  feed_until(t_ns - lag_ns);
}

void SoundFeed::feed_until(int64_t until_ns) {
  while (fed_ns_ < until_ns) {
    const int64_t to = std::min(fed_ns_ + 1'000'000'000, until_ns);
    samples_.clear();
    synth_.render_until(to, samples_);
    fed_ns_ = to;
    if (!samples_.empty()) to_.sound(samples_, to);
  }
}

}  // namespace whisker
