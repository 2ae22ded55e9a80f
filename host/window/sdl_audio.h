#pragma once
// The speaker through SDL's audio queue: the synthesiser renders up to the
// virtual time of each refresh and the cushion decides how much to keep
// queued. Without a device nothing is rendered at all.
//
// Silence costs nothing: once the queue has run dry and nothing has sounded
// for a while, the device is closed (SDL 2 keeps a paused device's thread
// waking at every buffer, 100 times a second, to play silence) and opened
// again as the next note begins; the cushion then primes it as at the
// start, so the sound keeps its place against the held-back picture.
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
  bool present() const { return device_ != 0 || asleep_; }
  // The device is closed over a silence, to be opened at the next note.
  bool asleep() const { return asleep_; }
  // How long the speaker stays quiet, with the queue empty, before the
  // device goes to sleep.
  static constexpr int64_t sleep_after_ns = 1'000'000'000;

  void speaker(int64_t t_ns, int frequency);
  // Renders the sound up to t_ns and queues it; ahead_ns: how far the
  // show runs ahead of the wall clock just now.
  void feed(int64_t t_ns, int64_t ahead_ns);
  // The Pause key: the device stops where it is, its queue kept, and goes
  // on from there.
  void hold(bool held);

  // How far the sound runs behind the queue's input: the window holds the
  // picture back as much. 0 without a device.
  int64_t latency_ns() const { return present() ? cushion_.latency_ns() : 0; }
  // No sound waits to be played: nothing is due for the speaker.
  bool quiet() const { return !device_ || cushion_.quiet(); }
  // Times the device went to sleep and woke.
  int sleeps() const { return sleeps_; }
  int underruns() const { return cushion_.underruns(); }

 private:
  bool open_device();
  void sleep();
  void wake();

  SDL_AudioDeviceID device_ = 0;
  bool asleep_ = false;
  int sleeps_ = 0;
  int64_t last_sound_ns_ = 0;  // virtual time of the last block that sounded
  bool sounding_ = false;      // the speaker plays a note now
  Synth synth_;
  AudioCushion cushion_{Synth::sample_rate};
  std::vector<int16_t> samples_;
  std::vector<int16_t> silence_;
};

}  // namespace whisker
