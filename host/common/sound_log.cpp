/*
 * Samples collect in one open block; when it fills, append() closes it as a null entry if all were
 * zero, otherwise as a heap copy. Each closed block takes one entry, so position divided by block
 * size finds it. read() walks the closed blocks, then takes the tail from the open one.
 */
#include "host/common/sound_log.h"

#include <algorithm>
#include <cstring>

namespace whisker {

void SoundLog::append(const int16_t* samples, size_t count) {
  while (count > 0) {
    const size_t room = static_cast<size_t>(block_samples) - open_.size();
    const size_t n = std::min(room, count);
    for (size_t i = 0; i < n; ++i) open_silent_ = open_silent_ && samples[i] == 0;
    open_.insert(open_.end(), samples, samples + n);
    samples += n;
    count -= n;
    size_ += static_cast<int64_t>(n);
    if (open_.size() == static_cast<size_t>(block_samples)) {
      if (open_silent_) {
        blocks_.push_back(nullptr);
      } else if (sound_blocks_ < max_sound_blocks && !dropped_) {
        auto block = std::make_unique<int16_t[]>(static_cast<size_t>(block_samples));
        std::memcpy(block.get(), open_.data(), open_.size() * sizeof(int16_t));
        blocks_.push_back(std::move(block));
        ++sound_blocks_;
      } else {
        // Out of room: from here on nothing is kept, silence included, so
        // a gap is never read back as quiet.
        if (!dropped_) dropped_from_ = static_cast<int64_t>(blocks_.size()) * block_samples;
        dropped_ = true;
        // A lost block still takes an entry, so closed in read() stays right; dropped_from_ stops
        // it passing for silence.
        blocks_.push_back(nullptr);
      }
      open_.clear();
      open_silent_ = true;
    }
  }
}

bool SoundLog::read(int64_t from, int64_t count, int16_t* out) const {
  if (from < 0 || count < 0 || from + count > size_) return false;
  if (dropped_ && from + count > dropped_from_) return false;
  const int64_t closed = static_cast<int64_t>(blocks_.size()) * block_samples;
  for (int64_t i = 0; i < count;) {
    const int64_t at = from + i;
    if (at >= closed) {
      // The rest lies in the open block, as the size_ check above bounds the range.
      const int64_t n = count - i;
      std::memcpy(out + i, open_.data() + (at - closed), static_cast<size_t>(n) * sizeof(int16_t));
      break;
    }
    const auto b = static_cast<size_t>(at / block_samples);
    const int64_t offset = at % block_samples;
    // Stops at the block's end: 200 samples from 4700 go as 100 from block 0, then 100 from block
    // 1.
    const int64_t n = std::min(block_samples - offset, count - i);
    if (blocks_[b])
      std::memcpy(out + i, blocks_[b].get() + offset, static_cast<size_t>(n) * sizeof(int16_t));
    else
      std::fill(out + i, out + i + n, int16_t{0});
    i += n;
  }
  return true;
}

// Also resets dropped_ and the sound block count, so sound is kept again.
void SoundLog::clear() { *this = SoundLog(); }

}  // namespace whisker
