// Datagrams of recorded raw frames (radar_msgs/RawFrame on "radar_raw_" +
// radar number), handed to the receive thread one by one with the receive
// time they were recorded with.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#include <radar_msgs/RawFrame.h>
#include <ros/ros.h>

#include "radar_driver/console_throttle.h"
#include "radar_driver/packet_source.h"

namespace radar_driver
{

class RawTopicSource : public PacketSource
{
public:
  RawTopicSource(ros::NodeHandle& nh, const std::string& topic, const std::string& radarNum,
                 ConsoleThrottle& throttle);

  int open() override;
  Read next(uint8_t* out, size_t capacity, size_t& length) override;
  bool receiveTime(uint32_t& sec, uint32_t& nsec) const override;
  bool decodeTime(uint32_t& sec, uint32_t& nsec) const override;
  void finish(uint64_t framesDecoded) override;
  void stop() override;

private:
  void onFrame(const radar_msgs::RawFrame::ConstPtr& frame);

  ros::NodeHandle nh_;
  std::string topic_;
  std::string radarNum_;
  ConsoleThrottle& throttle_;
  ros::Subscriber sub_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<radar_msgs::RawFrame::ConstPtr> frames_;  // received, not yet handed out

  // Receive thread only.
  radar_msgs::RawFrame::ConstPtr current_;
  size_t index_ = 0;
  ros::Time stamp_;
  uint64_t framesRead_ = 0;
  uint64_t datagrams_ = 0;
};

}  // namespace radar_driver
