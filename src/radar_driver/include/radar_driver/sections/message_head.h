// Frame values every section message carries in its head.
#pragma once

#include <ros/time.h>
#include <std_msgs/Header.h>

#include <cstdint>
#include <string>

namespace radar_driver
{
namespace sections
{

struct MessageHead
{
  uint32_t frameId = 0;     // header.seq: the frame ID of the frame header
  ros::Time stamp;          // header.stamp: the frame time stamp
  std::string frameIdText;  // header.frame_id: "RD_" + radar number string
  uint32_t radarId = 0;     // radarID
  uint32_t frameCnt = 0;    // frameCnt: 16-bit frame number of the packet header
};

inline void applyHead(const MessageHead& head, std_msgs::Header& header)
{
  header.seq = head.frameId;
  header.stamp = head.stamp;
  header.frame_id = head.frameIdText;
}

}  // namespace sections
}  // namespace radar_driver
