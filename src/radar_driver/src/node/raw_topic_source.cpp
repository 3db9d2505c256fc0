/*
 * Feeds the decoder from radar_msgs::RawFrame messages on a ROS topic. The subscription callback
 * appends each frame to frames_ under mutex_. next, on the receive thread, takes one frame at a
 * time and hands out its datagrams one per call. changed_ wakes either side when the queue grows
 * or shrinks, or when stop is called. Receive and decode times come from the message itself: the
 * last datagram's stamp and the current frame's decode stamp.
 */
#include "radar_driver/raw_topic_source.h"

#include <chrono>
#include <cstdio>
#include <cstring>

namespace radar_driver
{
namespace
{
// Frames waiting for the receive thread; beyond this the subscription
// callback waits, and the subscriber queue holds the rest.
constexpr size_t kWaitingFrames = 100;
constexpr size_t kSubscriberQueue = 1000;
}  // namespace

RawTopicSource::RawTopicSource(ros::NodeHandle& nh, const std::string& topic, const std::string& radarNum,
                               ConsoleThrottle& throttle)
  : nh_(nh), topic_(topic), radarNum_(radarNum), throttle_(throttle)
{
}

int RawTopicSource::open()
{
  // tcpNoDelay is requested for the subscription's transport; open always returns 0.
  sub_ = nh_.subscribe(topic_, kSubscriberQueue, &RawTopicSource::onFrame, this, ros::TransportHints().tcpNoDelay());
  printf("RD_%s decoding the raw frames of topic %s\n", radarNum_.c_str(), sub_.getTopic().c_str());
  fflush(stdout);
  return 0;
}

void RawTopicSource::onFrame(const radar_msgs::RawFrame::ConstPtr& frame)
{
  std::unique_lock<std::mutex> lock(mutex_);
  while (frames_.size() >= kWaitingFrames && ros::ok()) changed_.wait_for(lock, std::chrono::milliseconds(100));
  frames_.push_back(frame);
  changed_.notify_all();
}

PacketSource::Read RawTopicSource::next(uint8_t* out, size_t capacity, size_t& length)
{
  // A frame with no datagrams is taken and passed over in this loop, yet still counts in
  // framesRead_.
  while (!current_ || index_ >= current_->datagrams.size())
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (frames_.empty())
    {
      // End is returned only when the queue is empty, so frames already queued are still handed
      // out after a stop or shutdown.
      if (!ros::ok() || stopping()) return Read::End;
      changed_.wait_for(lock, std::chrono::milliseconds(100));
      continue;
    }
    current_ = frames_.front();
    frames_.pop_front();
    // Wakes a callback blocked on a full queue now that one slot is free.
    changed_.notify_all();
    index_ = 0;
    ++framesRead_;
  }
  const radar_msgs::RawDatagram& d = current_->datagrams[index_++];
  length = d.data.size();
  // An oversized datagram is cut to capacity and still returned as a Datagram, with a throttled
  // report.
  if (length > capacity)
  {
    throttle_.report("raw-oversized", "raw datagram of %zu bytes cut to %zu bytes", length, capacity);
    length = capacity;
  }
  if (length > 0) std::memcpy(out, d.data.data(), length);
  stamp_ = d.stamp;
  ++datagrams_;
  return Read::Datagram;
}

bool RawTopicSource::receiveTime(uint32_t& sec, uint32_t& nsec) const
{
  // Always succeeds; the time is that of the datagram next returned last.
  sec = stamp_.sec;
  nsec = stamp_.nsec;
  return true;
}

bool RawTopicSource::decodeTime(uint32_t& sec, uint32_t& nsec) const
{
  // False only until the first frame has been taken.
  if (!current_) return false;
  sec = current_->decodeStamp.sec;
  nsec = current_->decodeStamp.nsec;
  return true;
}

void RawTopicSource::stop()
{
  PacketSource::stop();
  // Notifying under the mutex means next is either before its stopping check, and will see it, or
  // already waiting, and is woken.
  std::lock_guard<std::mutex> lock(mutex_);
  changed_.notify_all();
}

void RawTopicSource::finish(uint64_t framesDecoded)
{
  printf("RD_%s end of raw topic %s: %llu raw frames, %llu datagrams, %llu frames decoded\n", radarNum_.c_str(),
         sub_.getTopic().c_str(), static_cast<unsigned long long>(framesRead_),
         static_cast<unsigned long long>(datagrams_), static_cast<unsigned long long>(framesDecoded));
  fflush(stdout);
}

}  // namespace radar_driver
