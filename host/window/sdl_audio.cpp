#include "host/window/sdl_audio.h"

#include <algorithm>
#include <cstdio>

#include "host/window/quiet_stderr.h"

namespace whisker {

SdlAudio::~SdlAudio() {
  if (device_) SDL_CloseAudioDevice(device_);
}

bool SdlAudio::open_device() {
  SDL_AudioSpec want{};
  want.freq = Synth::sample_rate;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  // 10 ms a buffer: a device that paces itself in whole milliseconds (SDL's
  // disk writer, which the benchmark plays to) keeps close to the true rate.
  want.samples = Synth::sample_rate / 100;
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
  if (device_) SDL_PauseAudioDevice(device_, 0);
  return device_ != 0;
}

void SdlAudio::open() {
  bool opened = false;
  {
    // The sound libraries under SDL report a missing device at length on
    // standard error; we say it once, in one line.
    QuietStderr quiet;
    opened = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0 && open_device();
  }
  if (!opened) {
    std::fprintf(stderr, "whisker: no sound (%s)\n", SDL_GetError());
    // Its device-watching thread would wake us ten times a second for nothing.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
}

void SdlAudio::sleep() {
  SDL_CloseAudioDevice(device_);
  device_ = 0;
  asleep_ = true;
  ++sleeps_;
}

void SdlAudio::wake() {
  asleep_ = false;
  bool opened = false;
  {
    QuietStderr quiet;
    opened = open_device();
  }
  // A device that was there a moment ago and is gone (unplugged): silence
  // from now on, said once.
  if (!opened) std::fprintf(stderr, "whisker: no sound (%s)\n", SDL_GetError());
}

void SdlAudio::speaker(int64_t t_ns, int frequency) {
  // The device wakes as the note begins: its samples come at the next
  // refresh, and the cushion primes the new queue then.
  if (asleep_ && frequency > 0) wake();
  sounding_ = frequency > 0;
  if (device_ || asleep_) synth_.set_frequency(t_ns, frequency);
}

void SdlAudio::feed(int64_t t_ns, int64_t ahead_ns) {
  // Without a device there is nobody to hear it: no samples are made.
  if (!device_ && !asleep_) return;
  samples_.clear();
  synth_.render_until(t_ns, samples_);
  if (samples_.empty()) return;
  const bool sounds = std::any_of(samples_.begin(), samples_.end(), [](int16_t v) { return v != 0; });
  if (sounds) last_sound_ns_ = t_ns;
  // Asleep, the silence goes nowhere (a note wakes the device first).
  if (asleep_) return;
  const auto bytes = static_cast<uint32_t>(samples_.size() * sizeof(int16_t));
  const auto ahead =
      static_cast<uint32_t>(std::clamp<int64_t>(ahead_ns, 0, 1'000'000'000) * Synth::sample_rate / 1'000'000'000 * 2);
  const uint32_t queued = SDL_GetQueuedAudioSize(device_);
  switch (cushion_.plan(queued, sounds, bytes, ahead)) {
    case AudioCushion::Action::skip:
      // Not while a note is on whose samples have not come yet (a refresh
      // right at its start has only the silence before it): the device
      // would close again and the note be lost.
      if (queued == 0 && !sounding_ && t_ns - last_sound_ns_ >= sleep_after_ns) sleep();
      return;
    case AudioCushion::Action::prime:
      silence_.assign(cushion_.prime_bytes() / 2, 0);
      SDL_QueueAudio(device_, silence_.data(), cushion_.prime_bytes());
      break;
    case AudioCushion::Action::trim: SDL_ClearQueuedAudio(device_); break;
    case AudioCushion::Action::queue: break;
  }
  SDL_QueueAudio(device_, samples_.data(), bytes);
}

void SdlAudio::hold(bool held) {
  if (device_) SDL_PauseAudioDevice(device_, held ? 1 : 0);
}

}  // namespace whisker
