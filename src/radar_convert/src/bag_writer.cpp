#include "bag_writer.h"

#include <cerrno>
#include <cstring>

#include <radar_common/file_output.h>

namespace radar_driver
{
namespace
{
// rosbag's default chunk size: the bag's index holds one entry per chunk.
constexpr uint64_t kChunkBytes = 768 * 1024;
// Room is allocated ahead in steps of this size.
constexpr uint64_t kRoomStep = 1 << 20;
// An index entry per message in the chunk indexes.
constexpr uint64_t kIndexEntryBytes = 12;
}  // namespace

BagWriter::BagWriter(rosbag::Bag& bag, size_t queueBytes, radar_common::AtomicFile* room)
  : bag_(&bag), room_(room), limit_(queueBytes)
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

size_t BagWriter::headerBytes(const ros::M_string& header)
{
  size_t bytes = 0;
  for (const auto& field : header) bytes += field.first.size() + field.second.size() + 8;
  return bytes;
}

void BagWriter::queue(Task task)
{
  std::unique_lock<std::mutex> lock(mutex_);
  // One message larger than the limit still goes, alone.
  changed_.wait(lock, [&] { return failed_ || queued_ == 0 || queued_ + task.bytes <= limit_; });
  if (failed_) return;
  queued_ += task.bytes;
  tasks_.push_back(std::move(task));
  changed_.notify_all();
}

bool BagWriter::makeRoom(const Task& task)
{
  const uint64_t topics = topicCount_ + (task.connectionBytes > 0 ? 1 : 0);
  // The file now: the bag's size before its last record, plus that record.
  const uint64_t now = bag_->getSize() + lastBytes_ + kRecordOverhead;
  // This record, with its connection record and a new chunk's header.
  const uint64_t record = task.bytes + task.connectionBytes + 2 * kRecordOverhead;
  // What closing adds: the open chunk's index, the connection records again
  // and one entry per chunk.
  const uint64_t chunks = (now + record) / kChunkBytes + 2;
  const uint64_t index = (indexedMessages_ + 1) * kIndexEntryBytes + topics * kRecordOverhead + connectionBytes_ +
                         task.connectionBytes + chunks * (kRecordOverhead + 8 * topics);
  const uint64_t end = now + record + index;
  if (room_->reserve((end + kRoomStep - 1) / kRoomStep * kRoomStep) || room_->reserve(end)) return true;
  error_ = std::strerror(errno);
  return false;
}

void BagWriter::loop()
{
  for (;;)
  {
    Task task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return done_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    bool ok = true, broken = false;
    if (bag_ != nullptr && room_ != nullptr) ok = makeRoom(task);
    if (ok)
    {
      try
      {
        if (bag_ != nullptr) task.run(*bag_);
        lastBytes_ = task.bytes;
        connectionBytes_ += task.connectionBytes;
        if (task.connectionBytes > 0) ++topicCount_;
        ++indexedMessages_;
      }
      catch (const rosbag::BagException& e)
      {
        ok = false;
        broken = true;
        error_ = e.what();
      }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    queued_ -= std::min(queued_, task.bytes);
    if (ok)
    {
      ++written_;
    }
    else
    {
      failed_ = true;
      broken_ = broken;
      tasks_.clear();
      queued_ = 0;
    }
    changed_.notify_all();
  }
}

bool BagWriter::failed()
{
  std::lock_guard<std::mutex> lock(mutex_);
  return failed_;
}

bool BagWriter::broken()
{
  std::lock_guard<std::mutex> lock(mutex_);
  return broken_;
}

uint64_t BagWriter::written()
{
  std::lock_guard<std::mutex> lock(mutex_);
  return written_;
}

bool BagWriter::finish(std::string& error)
{
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
    changed_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
  error = error_;
  return !failed_;
}

}  // namespace radar_driver
