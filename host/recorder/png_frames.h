#pragma once
// frames/NNNNNN.png and frames.tsv as a sink: every changed picture at the
// time it was taken, numbered from 0, listed with its time, mode and scene.
// The frames are most of a recording's work: a few threads encode them side
// by side, frame n on writer n % count, each with its own compressor; the
// list goes through the files worker.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/files/output_file.h"
#include "host/files/output_worker.h"
#include "host/files/png_io.h"
#include "host/recorder/frame_sink.h"

namespace whisker {

class PngFrames : public FrameSink {
 public:
  PngFrames(std::string out_dir, OutputWorker& files_worker, OutputErrors& errors);
  ~PngFrames() override;

  // An earlier run's frames (number, path), removed on a thread of their
  // own while this run begins: frame n of this run is written only once
  // every old file numbered n or lower is gone, so no old file can be
  // removed after the new one of its name is in place.
  void remove_first(std::vector<std::pair<long, std::filesystem::path>> old);
  // frames/ and frames.tsv; false with the reason.
  bool open(std::string* error);

  bool takes_sound() const override { return false; }
  void frame(int64_t t_ns, const Picture& picture, int scene) override;
  void sound(const std::vector<int16_t>&, int64_t) override {}

  bool failed() const { return list_.failed(); }
  std::string error() const { return list_.error(); }
  // The list's last lines to its worker.
  void flush();
  // Every frame handed over is written (or has failed).
  void drain();
  // frames.tsv put in place; false with the reason.
  bool commit(std::string* error);
  // Not finished: the list's .part goes; the old frames are all gone.
  void abandon();
  int written() const { return written_; }
  bool list_written() const { return list_written_; }

 private:
  class OldFrames;
  const std::string out_dir_;
  OutputWorker& files_worker_;
  OutputErrors& errors_;
  std::unique_ptr<OldFrames> old_;
  OutputFile list_;
  struct Writer {
    IndexedPngEncoder encoder{IndexedPngEncoder::Effort::fast};
    OutputWorker worker{8};
  };
  std::vector<std::unique_ptr<Writer>> writers_;
  int written_ = 0;
  bool list_written_ = false;
};

}  // namespace whisker
