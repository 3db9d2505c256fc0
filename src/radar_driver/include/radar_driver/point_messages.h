// Decodes a point store into a RadarTarget message (both layouts).
#pragma once

#include <cstdint>
#include <string>

#include <radar_msgs/RadarTarget.h>
#include <ros/time.h>

#include <radar_common/mounting_transform.h>

namespace radar_driver
{

struct PointFrameInfo
{
  uint32_t frameId = 0;
  ros::Time stamp;
  std::string frameIdText;  // "RD_" + radar number string
  uint32_t radarId = 0;
  uint16_t driverResetCount = 0;  // goes into reset_cnt of new-layout messages
};

// `store` holds `count` records back to back. Every array of `msg` is
// replaced: the layout's columns get `count` entries, the others are emptied.
void fillRadarTargetOld(const uint8_t* store, uint32_t count, const radar_common::MountingTransform& ego,
                        const PointFrameInfo& info, radar_msgs::RadarTarget& msg);
void fillRadarTargetNew(const uint8_t* store, uint32_t count, const radar_common::MountingTransform& ego,
                        const PointFrameInfo& info, radar_msgs::RadarTarget& msg);

}  // namespace radar_driver
