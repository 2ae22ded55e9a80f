/*
 * Collects samples on the show's thread and hands them over as jobs, which write by file position
 * and are alone in using data_bytes_ and bytes_. The jobs count on running in the order posted:
 * the header goes last, when data_bytes_ is final. finish() and abandon() drain the worker before
 * they touch out_ themselves.
 */
#include "host/recorder/sound_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "host/common/synth.h"
#include "host/recorder/wav_writer.h"

namespace whisker {

void SoundFile::sound(const std::vector<int16_t>& samples, int64_t) {
  waiting_.insert(waiting_.end(), samples.begin(), samples.end());
  if (waiting_.size() >= static_cast<size_t>(Synth::sample_rate)) post_samples();
}

void SoundFile::post_samples() {
  if (waiting_.empty()) return;
  // The job owns its samples, so waiting_ can fill again while they are written; clear() makes the
  // moved-from vector surely empty.
  worker_.post([this, samples = std::move(waiting_)] { write_samples(samples); });
  waiting_.clear();
}

void SoundFile::complete() {
  // finish() calls this too, and a second header job could move the samples twice.
  if (completed_) return;
  completed_ = true;
  post_samples();
  worker_.post([this] { write_header(); });
}

bool SoundFile::finish(std::string* error) {
  complete();
  worker_.drain();
  written_ = out_.commit();
  if (!written_ && error) *error = out_.error();
  return written_;
}

void SoundFile::abandon() {
  worker_.drain();
  out_.abandon();
}

void SoundFile::write_samples(const std::vector<int16_t>& samples) {
  if (out_.failed()) return;
  bytes_.clear();
  append_wav_samples(bytes_, samples);
  put(plain_header + data_bytes_, bytes_.data(), bytes_.size());
  data_bytes_ += bytes_.size();
}

void SoundFile::write_header() {
  if (out_.failed()) return;
  const std::string header = wav_header(data_bytes_ / 2, Synth::sample_rate, riff_limit_);
  if (header.size() > plain_header) move_samples(header.size() - plain_header);
  put(0, header.data(), header.size());
}

// RF64's header is longer: the samples move along by the difference, from
// the end backwards, a piece at a time.
void SoundFile::move_samples(uint64_t by) {
  std::vector<char> piece(1 << 20);
  // Backwards, because a piece lands on the bytes just after it, which must have moved already.
  // 2.5 MiB goes as the pieces at 1.5, 0.5 and 0 MiB, the last one half as long.
  for (uint64_t end = data_bytes_; end > 0 && !out_.failed();) {
    const uint64_t n = std::min<uint64_t>(piece.size(), end);
    end -= n;
    const ssize_t got = ::pread(out_.descriptor(), piece.data(), n, static_cast<off_t>(plain_header + end));
    if (got != static_cast<ssize_t>(n)) {
      fail(got < 0 ? errno : EIO);
      return;
    }
    put(plain_header + end + by, piece.data(), n);
  }
}

void SoundFile::put(uint64_t at, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0 && !out_.failed()) {
    const ssize_t n = ::pwrite(out_.descriptor(), p, size, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    // A short write goes round again with the rest; zero bytes would loop for ever, so it counts
    // as EIO.
    if (n <= 0) {
      fail(n < 0 ? errno : EIO);
      return;
    }
    p += n;
    at += static_cast<uint64_t>(n);
    size -= static_cast<size_t>(n);
  }
}

void SoundFile::fail(int err) {
  out_.keep_failure(err);
  errors_.fail(out_.error());
}

}  // namespace whisker
