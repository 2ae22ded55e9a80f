#pragma once
// The speaker through SDL's audio queue: the synthesiser renders up to the
// virtual time of each refresh and the cushion decides how much to keep
// queued. Without a device nothing is rendered at all.
#include <SDL.h>

#include <cstdint>
#include <vector>

#include "host/window/audio_cushion.h"
#include "host/common/synth.h"

namespace whisker {

class SdlAudio {
 public:
  SdlAudio() = default;
  ~SdlAudio();
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;

  // Opens the default device; says once on standard error when there is none.
  void open();
  bool present() const { return device_ != 0; }

  void speaker(int64_t t_ns, int frequency);
  // Renders the sound up to t_ns and queues it; ahead_ns: how far the
  // show runs ahead of the wall clock just now.
  void feed(int64_t t_ns, int64_t ahead_ns);

  // How far the sound runs behind the queue's input: the window holds the
  // picture back as much. 0 without a device.
  int64_t latency_ns() const { return device_ ? cushion_.latency_ns() : 0; }
  // No sound waits to be played: nothing is due for the speaker.
  bool quiet() const { return !device_ || cushion_.quiet(); }
  int underruns() const { return cushion_.underruns(); }

 private:
  SDL_AudioDeviceID device_ = 0;
  Synth synth_;
  AudioCushion cushion_{Synth::sample_rate};
  std::vector<int16_t> samples_;
  std::vector<int16_t> silence_;
};

}  // namespace whisker
