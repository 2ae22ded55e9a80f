#pragma once
// show.wav as a sink: the sound it is handed goes to the files worker a
// second's worth at a time (each job wakes the worker, and the show's
// thread pays for the wake-up), where the samples are written where a
// plain WAV file has them. The header, which tells the whole length, goes
// in at the end; sound too long for a plain file (RF64, with a longer
// header) is moved along once, then.
#include <cstdint>
#include <string>
#include <vector>

#include "host/files/output_file.h"
#include "host/files/output_worker.h"
#include "host/recorder/frame_sink.h"

namespace whisker {

class SoundFile : public FrameSink {
 public:
  // riff_limit: past it the file is RF64 (smaller only in tests).
  SoundFile(OutputWorker& worker, OutputErrors& errors, uint64_t riff_limit)
      : worker_(worker), errors_(errors), riff_limit_(riff_limit) {}
  ~SoundFile() override { worker_.drain(); }  // its jobs use what is here

  bool open(const std::string& path) { return out_.open(path); }
  const OutputFile& file() const { return out_; }

  bool takes_frames() const override { return false; }
  void frame(int64_t, const Picture&, int) override {}
  void sound(const std::vector<int16_t>& samples, int64_t until_ns) override;

  // What is left and the header, handed to the worker (once)...
  void complete();
  // ...and the whole file put in place; false with the reason.
  bool finish(std::string* error);
  // Not finished: its .part goes.
  void abandon();
  bool written() const { return written_; }

 private:
  static constexpr uint64_t plain_header = 44;
  void post_samples();

  // On the worker from here on.
  void write_samples(const std::vector<int16_t>& samples);
  void write_header();
  void move_samples(uint64_t by);
  void put(uint64_t at, const void* data, size_t size);
  void fail(int err);

  OutputWorker& worker_;
  OutputErrors& errors_;
  const uint64_t riff_limit_;
  OutputFile out_;
  std::vector<int16_t> waiting_;  // the show's thread's, not yet handed over
  bool completed_ = false, written_ = false;
  // The worker's.
  uint64_t data_bytes_ = 0;
  std::string bytes_;
};

}  // namespace whisker
