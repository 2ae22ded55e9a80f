#include "host/window/sdl_audio.h"

#include <algorithm>
#include <cstdio>

#include "host/window/quiet_stderr.h"

namespace whisker {

SdlAudio::~SdlAudio() {
  if (device_) SDL_CloseAudioDevice(device_);
}

void SdlAudio::open() {
  SDL_AudioSpec want{};
  want.freq = Synth::sample_rate;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  // 10 ms a buffer: a device that paces itself in whole milliseconds (SDL's
  // disk writer, which the benchmark plays to) keeps close to the true rate.
  want.samples = Synth::sample_rate / 100;
  {
    // The sound libraries under SDL report a missing device at length on
    // standard error; we say it once, in one line.
    QuietStderr quiet;
    const bool ready = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (ready) device_ = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
  }
  if (!device_) {
    std::fprintf(stderr, "whisker: no sound (%s)\n", SDL_GetError());
    // Its device-watching thread would wake us ten times a second for nothing.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return;
  }
  SDL_PauseAudioDevice(device_, 0);
}

void SdlAudio::speaker(int64_t t_ns, int frequency) {
  if (device_) synth_.set_frequency(t_ns, frequency);
}

void SdlAudio::feed(int64_t t_ns, int64_t ahead_ns) {
  // Without a device there is nobody to hear it: no samples are made.
  if (!device_) return;
  samples_.clear();
  synth_.render_until(t_ns, samples_);
  if (samples_.empty()) return;
  const bool sounds = std::any_of(samples_.begin(), samples_.end(), [](int16_t v) { return v != 0; });
  const auto bytes = static_cast<uint32_t>(samples_.size() * sizeof(int16_t));
  const auto ahead = static_cast<uint32_t>(std::clamp<int64_t>(ahead_ns, 0, 1'000'000'000) * Synth::sample_rate /
                                           1'000'000'000 * 2);
  switch (cushion_.plan(SDL_GetQueuedAudioSize(device_), sounds, bytes, ahead)) {
    case AudioCushion::Action::skip: return;
    case AudioCushion::Action::prime:
      silence_.assign(cushion_.prime_bytes() / 2, 0);
      SDL_QueueAudio(device_, silence_.data(), cushion_.prime_bytes());
      break;
    case AudioCushion::Action::trim: SDL_ClearQueuedAudio(device_); break;
    case AudioCushion::Action::queue: break;
  }
  SDL_QueueAudio(device_, samples_.data(), bytes);
}

}  // namespace whisker
