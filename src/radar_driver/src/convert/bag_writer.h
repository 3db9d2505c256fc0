// Writes bag messages on a thread of its own, so that decoding and writing
// run side by side. Messages are copied when queued; they are written in the
// order they were queued.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <boost/make_shared.hpp>
#include <ros/serialization.h>
#include <rosbag/bag.h>

namespace radar_driver
{

class BagWriter
{
public:
  // `bag` must stay open until finish(). At most `queueBytes` of messages
  // wait; write() then waits for the thread.
  BagWriter(rosbag::Bag& bag, size_t queueBytes);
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
    queue(ros::serialization::serializationLength(msg),
          [topic, time, copy, header](rosbag::Bag& bag) { bag.write(topic, time, *copy, header); });
  }

  // Writes what is queued and stops the thread. False with the reason when a
  // write failed (from then on nothing more was written).
  bool finish(std::string& error);
  // A write has failed (the caller may stop early).
  bool failed();

private:
  struct Task
  {
    size_t bytes;
    std::function<void(rosbag::Bag&)> run;
  };
  void queue(size_t bytes, std::function<void(rosbag::Bag&)> run);
  void loop();

  rosbag::Bag* bag_;
  const size_t limit_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Task> tasks_;
  size_t queued_ = 0;
  bool done_ = false;
  bool failed_ = false;
  std::string error_;
  std::thread thread_;
};

}  // namespace radar_driver
