#pragma once
// A frame's rows worked on in bands, one a thread, for the video's scaling
// and colour conversion: the caller takes the first band and waits for the
// rest, so a frame is done when run() returns.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace whisker {

// The caller and a few threads, each taking one band of a frame's rows.
class BandWorkers {
 public:
  explicit BandWorkers(int bands) : bands_(bands) {
    for (int i = 1; i < bands; ++i) threads_.emplace_back([this, i] { work(i); });
  }
  ~BandWorkers() {
    {
      std::lock_guard<std::mutex> lock(m_);
      stop_ = true;
    }
    go_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  BandWorkers(const BandWorkers&) = delete;
  BandWorkers& operator=(const BandWorkers&) = delete;
  int bands() const { return bands_; }

  // job(band) for every band; returns when all are done. Jobs must not
  // throw.
  void run(const std::function<void(int)>& job) {
    {
      std::lock_guard<std::mutex> lock(m_);
      job_ = &job;
      pending_ = bands_ - 1;
      ++generation_;
    }
    go_.notify_all();
    job(0);
    std::unique_lock<std::mutex> lock(m_);
    done_.wait(lock, [&] { return pending_ == 0; });
    job_ = nullptr;
  }

 private:
  void work(int band) {
    uint64_t seen = 0;
    for (;;) {
      const std::function<void(int)>* job;
      {
        std::unique_lock<std::mutex> lock(m_);
        go_.wait(lock, [&] { return stop_ || generation_ != seen; });
        if (stop_) return;
        seen = generation_;
        job = job_;
      }
      (*job)(band);
      {
        std::lock_guard<std::mutex> lock(m_);
        --pending_;
      }
      done_.notify_one();
    }
  }

  int bands_;
  std::vector<std::thread> threads_;
  std::mutex m_;
  std::condition_variable go_, done_;
  const std::function<void(int)>* job_ = nullptr;
  uint64_t generation_ = 0;
  int pending_ = 0;
  bool stop_ = false;
};

}  // namespace whisker
