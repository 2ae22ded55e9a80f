/*
 * Each scene's final picture is copied on the calling thread, then encoded and written by a single
 * worker. Picture buffers circulate between the two under spare_mutex_.
 */
#include "host/recorder/scene_pictures.h"

#include <new>
#include <stdexcept>
#include <utility>

#include "host/files/output_file.h"

namespace whisker {

void ScenePictures::scene_ends(int scene, const Display& display) {
  if (scene < 1) return;
  // Scene numbers index directly, so scene 3 needs four entries; entry 0 stays unused.
  if (written_.size() <= static_cast<size_t>(scene)) written_.resize(static_cast<size_t>(scene) + 1);
  // Set as the job is queued, so only the calling thread changes written_.
  written_[static_cast<size_t>(scene)] = true;
  Picture picture;
  {
    std::lock_guard<std::mutex> lock(spare_mutex_);
    if (!spare_.empty()) {
      picture = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  picture.assign(0, display.mode().mode, display.visual_image());
  std::string path = out_dir_ + "/scene-" + std::to_string(scene) + ".png";
  worker_.post([this, path = std::move(path), picture = std::move(picture)]() mutable {
    if (!errors_.failed()) {
      std::string err;
      try {
        const std::vector<uint8_t>& png = encoder_.encode(picture.image());
        if (!write_file_over(path, png.data(), png.size(), &err)) errors_.fail(err);
      } catch (const std::bad_alloc&) {
        errors_.fail("cannot write " + path + ": out of memory");
      } catch (const std::runtime_error& e) {
        errors_.fail("cannot write " + path + ": " + e.what());
      }
    }
    std::lock_guard<std::mutex> lock(spare_mutex_);
    // The buffer goes back after a failure too, ready for a later scene.
    spare_.push_back(std::move(picture));
  });
}

}  // namespace whisker
