#pragma once
// The pictures the window is to show, in order, each once. A refresh whose
// picture equals the one before it adds nothing (the pixels are compared,
// as the recorder does, not just a change counter), so a still screen is
// never presented again. Pictures wait here for as long as the sound's
// latency, so that picture and sound reach the user together.
#include <cstdint>
#include <deque>
#include <vector>

#include "host/common/picture.h"
#include "services/display.h"

namespace whisker {

class PictureQueue {
 public:
  // The picture at a refresh. serial is the display's change counter: an
  // unchanged counter means an unchanged picture and costs no comparison.
  // true when it differs from the last one taken and was queued.
  bool take(int64_t t_ns, const Image& image, uint64_t serial);

  // Time of the oldest waiting picture; false when none waits.
  bool next_time(int64_t& t_ns) const;
  bool empty() const { return waiting_.empty(); }
  // Moves every picture of time <= t_ns out of the queue; the newest of
  // them becomes shown() (pictures passed over are dropped). false if none.
  bool advance_to(int64_t t_ns);
  // The picture last moved out (what the screen shows, or is about to).
  const Picture& shown() const { return shown_; }

 private:
  Picture& spare();
  std::deque<Picture> waiting_;
  std::vector<Picture> pool_;  // buffers of dropped pictures, reused
  Picture shown_;
  Picture last_taken_;
  bool have_taken_ = false;
  uint64_t last_serial_ = 0;
};

}  // namespace whisker
