/*
 * Pictures are encoded to numbered PNG files on one to three writer threads, while the calling
 * thread adds their rows to the frame list. open() creates the writers, so it must succeed before
 * frame() picks one by index. The jobs share the failure record and, if an earlier run left
 * frames, the progress of the thread removing them. They read old_, so drain() has to come before
 * abandon() releases it.
 */
#include "host/recorder/png_frames.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <thread>

namespace whisker {

// Removing the 680 frames of an earlier run one by one takes about as long
// as a fifth of a recording; on a thread of its own it costs this run
// nothing.
class PngFrames::OldFrames {
 public:
  explicit OldFrames(std::vector<std::pair<long, std::filesystem::path>> files) : files_(std::move(files)) {
    std::sort(files_.begin(), files_.end());
    thread_ = std::thread([this] {
      std::error_code ec;
      for (size_t i = 0; i < files_.size(); ++i) {
        std::filesystem::remove(files_[i].second, ec);
        // A number can occur twice, as a .png and its .part, so it counts as gone only after its
        // last file. With 7, 7, 9 the progress becomes 7 after the second removal, then 9.
        if (i + 1 == files_.size() || files_[i + 1].first != files_[i].first)
          gone_through_.store(files_[i].first, std::memory_order_release);
      }
      // Frames numbered past the highest old file must not wait forever.
      gone_through_.store(LONG_MAX, std::memory_order_release);
    });
  }
  ~OldFrames() { thread_.join(); }
  void wait_gone(long n) const {
    while (gone_through_.load(std::memory_order_acquire) < n) std::this_thread::yield();
  }

 private:
  std::vector<std::pair<long, std::filesystem::path>> files_;
  std::atomic<long> gone_through_{-1};
  std::thread thread_;
};

PngFrames::PngFrames(std::string out_dir, OutputWorker& files_worker, OutputErrors& errors)
    : out_dir_(std::move(out_dir)), files_worker_(files_worker), errors_(errors) {}

PngFrames::~PngFrames() { drain(); }

void PngFrames::remove_first(std::vector<std::pair<long, std::filesystem::path>> old) {
  if (!old.empty()) old_ = std::make_unique<OldFrames>(std::move(old));
}

bool PngFrames::open(std::string* error) {
  const std::string dir = out_dir_ + "/frames";
  if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
    *error = "cannot write " + dir + ": " + std::strerror(errno);
    return false;
  }
  if (!list_.open(out_dir_ + "/frames.tsv", &files_worker_)) {
    *error = list_.error();
    return false;
  }
  std::fputs("index\ttime_ns\tmode\tscene\tfile\n", list_.stream());
  const unsigned cores = std::thread::hardware_concurrency();
  // One core is left for the show: 8 cores give 3 writers, 2 give 1, and an unknown count (0) also
  // gives 1.
  const size_t count = std::clamp<size_t>(cores > 1 ? cores - 1 : 1, 1, 3);
  for (size_t i = 0; i < count; ++i) writers_.push_back(std::make_unique<Writer>());
  return true;
}

void PngFrames::frame(int64_t t_ns, const Picture& p, int scene) {
  char name[32];
  std::snprintf(name, sizeof name, "frames/%06d.png", written_);
  const int index = written_;
  Writer& writer = *writers_[static_cast<size_t>(index) % writers_.size()];
  // The job owns copies of the picture, path and index, because the caller may reuse its picture
  // and written_ moves on before the job runs.
  writer.worker.post([this, &writer, index, path = out_dir_ + "/" + name, picture = p] {
    if (errors_.failed()) return;
    // No old file numbered this or lower may be removed after this one is
    // in place.
    if (old_) old_->wait_gone(index);
    std::string err;
    try {
      const std::vector<uint8_t>& png = writer.encoder.encode(picture.image());
      if (!write_file_over(path, png.data(), png.size(), &err)) errors_.fail(err);
    } catch (const std::bad_alloc&) {
      errors_.fail("cannot write " + path + ": out of memory");
    } catch (const std::runtime_error& e) {
      errors_.fail("cannot write " + path + ": " + e.what());
    }
  });
  // Written here rather than in the job, so rows stay in frame order whichever writer finishes
  // first.
  std::fprintf(list_.stream(), "%d\t%" PRId64 "\t%d\t%d\t%s\n", written_, t_ns, p.mode, scene, name);
  ++written_;
}

void PngFrames::flush() {
  if (list_.is_open()) std::fflush(list_.stream());
}

void PngFrames::drain() {
  for (auto& w : writers_) w->worker.drain();
}

bool PngFrames::commit(std::string* error) {
  if (!list_.is_open()) return true;
  list_written_ = list_.commit();
  if (!list_written_) *error = list_.error();
  return list_written_;
}

void PngFrames::abandon() {
  list_.abandon();
  // Joins the removing thread, so the caller's later cleanup of frames/ does not run beside it.
  old_.reset();
}

}  // namespace whisker
