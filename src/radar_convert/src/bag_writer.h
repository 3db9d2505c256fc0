// Writes bag messages on a thread of its own, so that decoding and writing
// run side by side. Messages are copied when queued; they are written in the
// order they were queued.
//
// rosbag cannot be closed properly once one of its writes failed part way.
// So, given the bag's file, the writer allocates the disk room of every
// message and of the bag's index before the message goes in; when the disk
// has no more room, the writing stops before that message and the bag can
// still be closed, indexed, with every message written before.
#pragma once

#include <condition_variable>
#include <cstring>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <boost/make_shared.hpp>
#include <ros/serialization.h>
#include <rosbag/bag.h>

namespace radar_common
{
class AtomicFile;
}

namespace radar_driver
{

class BagWriter
{
public:
  // `bag` must stay open until finish(). At most `queueBytes` of messages
  // wait; write() then waits for the thread. With `room`, the file the bag
  // writes, disk room is allocated ahead of every message.
  BagWriter(rosbag::Bag& bag, size_t queueBytes, radar_common::AtomicFile* room = nullptr);
  // No bag: the messages are copied and queued alike, and the thread drops
  // them. The converter's work without rosbag's own (for fuzzing).
  explicit BagWriter(size_t queueBytes);
  ~BagWriter();
  BagWriter(const BagWriter&) = delete;
  BagWriter& operator=(const BagWriter&) = delete;

  template <typename M>
  void write(const std::string& topic, const ros::Time& time, const M& msg,
             const boost::shared_ptr<ros::M_string>& header)
  {
    const boost::shared_ptr<const M> copy = boost::make_shared<M>(msg);
    // A topic's first message also writes its connection record, which
    // carries the message definition; the index repeats it at the end.
    size_t connectionBytes = 0;
    if (topics_.insert(topic).second)
      connectionBytes = kRecordOverhead + topic.size() + std::strlen(ros::message_traits::definition(msg)) +
                        (header ? headerBytes(*header) : 0);
    queue(Task{ros::serialization::serializationLength(msg), connectionBytes,
               [topic, time, copy, header](rosbag::Bag& bag) { bag.write(topic, time, *copy, header); }});
  }

  // Writes what is queued and stops the thread. False with the reason when a
  // write failed (from then on nothing more was written).
  bool finish(std::string& error);
  // A write has failed (the caller may stop early).
  bool failed();
  // A write failed inside rosbag: the bag cannot be closed into a readable
  // file. (When the disk ran out of room, writing stopped before that.)
  bool broken();
  // Messages in the bag.
  uint64_t written();

private:
  // Bound on the bytes a record adds beside its data: its header fields, or
  // an index entry of a chunk.
  static constexpr size_t kRecordOverhead = 256;
  struct Task
  {
    size_t bytes;
    size_t connectionBytes;  // of a topic's first message
    std::function<void(rosbag::Bag&)> run;
  };
  static size_t headerBytes(const ros::M_string& header);
  void queue(Task task);
  void loop();
  // Allocates room for the task and for the bag's index after it. False with
  // the reason in error_ when the disk has none.
  bool makeRoom(const Task& task);

  rosbag::Bag* bag_;
  radar_common::AtomicFile* room_ = nullptr;
  const size_t limit_;
  std::set<std::string> topics_;  // seen by write(), on the caller's thread
  // Of the writer's thread: the last message's bytes, the connection records'
  // bytes and count, and the messages so far, for the room ahead.
  size_t lastBytes_ = 0;
  uint64_t connectionBytes_ = 0;
  uint64_t topicCount_ = 0;
  uint64_t indexedMessages_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Task> tasks_;
  size_t queued_ = 0;
  bool done_ = false;
  bool failed_ = false;
  bool broken_ = false;
  uint64_t written_ = 0;
  std::string error_;
  std::thread thread_;
};

}  // namespace radar_driver
