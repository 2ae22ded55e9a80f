#pragma once
// scene-N.png as a sink: the last picture of each scene, taken as the scene
// ends (what the display shows then, refreshed or not) and encoded and
// written on a thread of its own while the show goes on.
#include <mutex>
#include <string>
#include <vector>

#include "host/files/output_worker.h"
#include "host/files/png_io.h"
#include "host/recorder/frame_sink.h"

namespace whisker {

class ScenePictures : public FrameSink {
 public:
  ScenePictures(std::string out_dir, OutputErrors& errors) : out_dir_(std::move(out_dir)), errors_(errors) {}
  ~ScenePictures() override { worker_.drain(); }  // its jobs use what is here

  bool takes_frames() const override { return false; }
  bool takes_sound() const override { return false; }
  void frame(int64_t, const Picture&, int) override {}
  void sound(const std::vector<int16_t>&, int64_t) override {}
  void scene_ends(int scene, const Display& display) override;

  // Every picture handed over is written (or has failed).
  void drain() { worker_.drain(); }
  // Whether this run wrote scene-N.png (once drained).
  bool written(long scene) const {
    return scene > 0 && static_cast<size_t>(scene) < written_.size() && written_[static_cast<size_t>(scene)];
  }

 private:
  const std::string out_dir_;
  OutputErrors& errors_;
  std::vector<bool> written_;  // by scene number
  // The worker's, and the buffers it is done with: a picture is up to
  // 300 KB, and fresh memory costs a page fault every 4 KB.
  IndexedPngEncoder encoder_{IndexedPngEncoder::Effort::small};
  std::mutex spare_mutex_;
  std::vector<Picture> spare_;
  OutputWorker worker_;  // last: its jobs use the rest
};

}  // namespace whisker
