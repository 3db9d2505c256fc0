/*
 * Runs bag writes on one worker thread: queue() makes a writer wait while the queued bytes would
 * pass the limit, loop() takes tasks in order and runs each outside the lock, and finish() lets
 * the worker drain the queue before joining it. After a failed write, nothing more is written or
 * queued.
 */
#include "bag_writer.h"

namespace radar_driver
{

BagWriter::BagWriter(rosbag::Bag& bag, size_t queueBytes) : bag_(&bag), limit_(queueBytes)
{
  thread_ = std::thread(&BagWriter::loop, this);
}

BagWriter::BagWriter(size_t queueBytes) : bag_(nullptr), limit_(queueBytes)
{
  thread_ = std::thread(&BagWriter::loop, this);
}

BagWriter::~BagWriter()
{
  std::string error;
  finish(error);
}

void BagWriter::queue(size_t bytes, std::function<void(rosbag::Bag&)> run)
{
  std::unique_lock<std::mutex> lock(mutex_);
  // One message larger than the limit still goes, alone.
  changed_.wait(lock, [&] { return failed_ || queued_ == 0 || queued_ + bytes <= limit_; });
  if (failed_) return;
  tasks_.push_back(Task{bytes, std::move(run)});
  queued_ += bytes;
  changed_.notify_all();
}

void BagWriter::loop()
{
  for (;;)
  {
    Task task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return done_ || !tasks_.empty(); });
      // Reached empty only once done_ is set, so every task queued before finish() is still run.
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    try
    {
      if (bag_ != nullptr) task.run(*bag_);
    }
    catch (const rosbag::BagException& e)
    {
      std::lock_guard<std::mutex> lock(mutex_);
      failed_ = true;
      error_ = e.what();
      tasks_.clear();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    queued_ -= std::min(queued_, task.bytes);
    // The cleared tasks no longer count, so waiting queue() calls wake and return on failed_.
    if (failed_) queued_ = 0;
    changed_.notify_all();
  }
}

bool BagWriter::failed()
{
  std::lock_guard<std::mutex> lock(mutex_);
  return failed_;
}

bool BagWriter::finish(std::string& error)
{
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
    changed_.notify_all();
  }
  // A second call, such as the destructor's after an explicit finish(), skips the join.
  if (thread_.joinable()) thread_.join();
  error = error_;
  return !failed_;
}

}  // namespace radar_driver
