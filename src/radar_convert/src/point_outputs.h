// What radar_convert makes of each RadarTarget besides the bag message: the
// point viewer's clouds and the PCD recorder's files, with their own code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <radar_msgs/RadarTarget.h>
#include <sensor_msgs/PointCloud2.h>

#include <pcd_recorder/rd_data.h>
#include <point_viewer/point_filter.h>

#include "bag_sink.h"

namespace radar_driver
{

// The clouds a point viewer with these settings publishes, into the bag.
class ViewerClouds
{
public:
  ViewerClouds(BagSink& bag, const std::string& radarNum, const PointFilterSettings& settings);
  void write(const radar_msgs::RadarTarget& msg);

private:
  BagSink& bag_;
  PointFilterSettings settings_;
  std::string allTopic_, filteredTopic_, extremeTopic_;
  RadarClouds clouds_;
  sensor_msgs::PointCloud2 cloud_;
};

// One PCD file per frame with points, named and written as the recorder
// does for a cycle holding that frame alone.
class PcdFrames
{
public:
  PcdFrames(const std::string& dir, uint32_t radarId, const RadarCalibConfig_& reverse,
            const RadarCalibConfig_& forward);
  // False with "cannot write PATH: REASON" when the file could not be
  // written; no file, whole or partial, is then left of the frame.
  bool write(const radar_msgs::RadarTarget& msg, std::string& error);

  uint64_t files() const { return files_; }
  uint64_t bytes() const { return bytes_; }
  // Frames whose file took the name of the one before (equal time stamps).
  uint64_t sameName() const { return sameName_; }

private:
  std::string dir_;
  uint32_t radarId_;
  RadarCalibConfig_ reverse_, forward_;
  std::vector<RD_DATA> points_;
  std::string lastPath_;
  uint64_t files_ = 0, bytes_ = 0, sameName_ = 0;
};

}  // namespace radar_driver
