#pragma once
// Output work off the show's thread: a thread of its own that does the jobs
// it is given in the order given (encode and write a picture, render and
// write the sound, write a stretch of the trace). The show's thread only
// waits when `most_waiting` jobs are queued already, so a slow disk holds
// it back instead of filling the memory. The thread starts with the first
// job, so a host that writes nothing starts none.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace whisker {

class OutputWorker {
 public:
  explicit OutputWorker(size_t most_waiting = 32) : most_waiting_(most_waiting) {}
  ~OutputWorker();  // does what it was given, then ends
  OutputWorker(const OutputWorker&) = delete;
  OutputWorker& operator=(const OutputWorker&) = delete;

  void post(std::function<void()> job);
  // Returns once every job posted so far is done.
  void drain();

 private:
  void run();

  const size_t most_waiting_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::deque<std::function<void()>> jobs_;
  bool busy_ = false, ending_ = false;
  std::thread thread_;
};

// The first failure of any output, wherever it happened: the show's thread
// looks at each refresh and ends the run with it.
class OutputErrors {
 public:
  void fail(const std::string& error);
  bool failed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !first_.empty();
  }
  std::string first() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return first_;
  }

 private:
  mutable std::mutex mutex_;
  std::string first_;
};

}  // namespace whisker
