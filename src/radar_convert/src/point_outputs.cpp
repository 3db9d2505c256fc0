/*
 * Turns each RadarTarget into the two point outputs: ViewerClouds builds the point viewer's clouds
 * and writes them through the BagSink, and PcdFrames stitches the frame's points into one PCD file
 * per frame. Both reuse member buffers, so each write() overwrites the previous frame's clouds or
 * points.
 */
#include "point_outputs.h"

#include <pcd_recorder/pcd_writer.h>
#include <pcd_recorder/point_stitching.h>
#include <point_viewer/cloud_message.h>
#include <radar_common/radar_topics.h>

namespace radar_driver
{

ViewerClouds::ViewerClouds(BagSink& bag, const std::string& radarNum, const PointFilterSettings& settings)
  : bag_(bag), settings_(settings)
{
  const std::string topic = bag.inNamespace(radar_common::targetCloudTopic(radarNum));
  allTopic_ = topic;
  // One filtered topic serves both switches and exists when either is on; the extreme cloud has
  // its own switch.
  if (switchIsOn(settings.velocitySwitch) || switchIsOn(settings.validitySwitch)) filteredTopic_ = topic + "_filtered";
  if (switchIsOn(settings.extremeSwitch)) extremeTopic_ = topic + "_extreme";
}

void ViewerClouds::write(const radar_msgs::RadarTarget& msg)
{
  buildRadarClouds(msg, settings_, clouds_);
  // The viewer's frame and stamp; its publishers are not latched.
  const char* frame = "car";
  fillCloudMessage(clouds_.all, frame, msg.header.stamp, cloud_);
  bag_.write(allTopic_, cloud_, false);
  if (!filteredTopic_.empty())
  {
    fillCloudMessage(clouds_.filtered, frame, msg.header.stamp, cloud_);
    bag_.write(filteredTopic_, cloud_, false);
  }
  if (!extremeTopic_.empty())
  {
    fillCloudMessage(clouds_.extreme, frame, msg.header.stamp, cloud_);
    bag_.write(extremeTopic_, cloud_, false);
  }
}

PcdFrames::PcdFrames(const std::string& dir, uint32_t radarId, const RadarCalibConfig_& reverse,
                     const RadarCalibConfig_& forward)
  : dir_(dir), radarId_(radarId), reverse_(reverse), forward_(forward)
{
}

bool PcdFrames::write(const radar_msgs::RadarTarget& msg, std::string& error)
{
  points_.clear();
  // A frame that stitches to no points writes no file and is not counted, yet is no failure.
  if (stitchRadarFrame(msg, radarId_, reverse_, forward_, nullptr, &points_) == 0) return true;  // the recorder writes none
  const std::string path = pcdFilePath(dir_, msg.header.stamp.toSec());
  // Names come from the stamp; only the previous path is compared, so back-to-back repeats are
  // counted.
  if (path == lastPath_) ++sameName_;
  lastPath_ = path;
  uint64_t bytes = 0;
  if (!writePcdFile(points_, path, error, &bytes)) return false;
  bytes_ += bytes;
  ++files_;
  return true;
}

}  // namespace radar_driver
