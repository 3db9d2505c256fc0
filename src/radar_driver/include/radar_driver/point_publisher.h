// Detected points: the records of a point section, read in place, become one
// RadarTarget in the vehicle frame; on request also a console table and the
// moving-points CSV.
#pragma once

#include <cstdint>
#include <string>

#include <radar_msgs/RadarTarget.h>

#include <radar_common/mounting_transform.h>

#include "radar_driver/driver_parameters.h"
#include "radar_driver/message_pool.h"
#include "radar_driver/message_sink.h"
#include "radar_driver/moving_points_csv.h"
#include "radar_driver/point_messages.h"

namespace radar_driver
{

class PointPublisher
{
public:
  PointPublisher(const DriverParameters& params, MessageSink& sink, CsvCounters& csv);

  // False with errno set when the file cannot be opened.
  bool openMovingPoints(const std::string& path) { return movingPointsCsv_.open(path); }

  // `count` records at `records`, of the old and of the new layout.
  void pubPointCloudMsg(const uint8_t* records, uint32_t count, uint32_t cfarCount, const PointFrameInfo& info);
  void pubPointCloudMsg_new(const uint8_t* records, uint32_t count, uint32_t cfarCount, const PointFrameInfo& info);

private:
  struct TableRow
  {
    uint32_t cfarCount = 0;
    uint32_t count = 0;
    uint32_t resetCount = 0;   // old layout
    uint32_t movingCount = 0;  // old layout
  };
  void printPointTable(const TableRow& row, bool oldLayout) const;
  void writeMovingPoints(const radar_msgs::RadarTarget& msg, const PointFrameInfo& info);

  const DriverParameters& params_;
  const radar_common::MountingTransform ego_;
  MessageSink& sink_;
  MessagePool<radar_msgs::RadarTarget> radarTargets_;
  MovingPointsCsv movingPointsCsv_;
};

}  // namespace radar_driver
