/*
 * Runs posted jobs one at a time on a single thread, oldest first. mutex_ guards the queue and
 * both flags; wake_ tells the thread of new work or of the end, while done_ tells post() of room
 * and drain() that nothing is left.
 */
#include "host/files/output_worker.h"

namespace whisker {

OutputWorker::~OutputWorker() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void OutputWorker::post(std::function<void()> job) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  done_.wait(lock, [this] { return jobs_.size() < most_waiting_; });
  jobs_.push_back(std::move(job));
  lock.unlock();
  wake_.notify_one();
}

void OutputWorker::drain() {
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

void OutputWorker::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return !jobs_.empty() || ending_; });
    // Ending alone does not stop the loop: jobs still queued at destruction are run first.
    if (jobs_.empty()) return;
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    // Set before the lock is let go, or drain() could see an empty queue and return while this job
    // still runs.
    busy_ = true;
    lock.unlock();
    done_.notify_all();  // room in the queue
    job();
    lock.lock();
    busy_ = false;
    if (jobs_.empty()) done_.notify_all();
  }
}

void OutputErrors::fail(const std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (first_.empty()) first_ = error;
}

}  // namespace whisker
