// Point viewer node: one radar's RadarTarget messages to calibrated, filtered
// PointCloud2 clouds.
#pragma once

#include <ros/ros.h>
#include <radar_msgs/RadarTarget.h>
#include <sensor_msgs/PointCloud2.h>
#include <memory>
#include <string>
#include <vector>

#include "area_rate.h"
#include "point_viewer/point_filter.h"
#include "static_frames.h"

class Radar_PointCloud_Show
{
public:
  Radar_PointCloud_Show(ros::NodeHandle nh, ros::NodeHandle pnh);
  // With `sharedMessages` (a nodelet) the viewer is not
  // Radar_PointCloud_Show::self: it takes the points as shared pointers and
  // publishes every cloud as a new shared pointer to const, so that it
  // shares nothing with other viewers in its process and subscribers there
  // get the clouds without serialization. A radar number that names no
  // topic then leaves the viewer idle instead of ending the process.
  Radar_PointCloud_Show(ros::NodeHandle nh, ros::NodeHandle pnh, bool sharedMessages);

  static void refreshRadarTargets(const radar_msgs::RadarTarget& msg);

  static Radar_PointCloud_Show* self;

private:
  void onRadarTargets(const radar_msgs::RadarTarget& msg);
  void onSharedRadarTargets(const radar_msgs::RadarTarget::ConstPtr& msg);
  void readAreaParameters(ros::NodeHandle& pnh);
  void readCalibration(ros::NodeHandle& pnh);
  void printConfiguration() const;
  void broadcastMountingFrame();
  void publishCloud(ros::Publisher& pub, const RadarCloud& cloud, sensor_msgs::PointCloud2& msg,
                    const ros::Time& stamp);
  void areaFreqCheck2D(ros::Time stamp);

  AreaRate areaHistory_;
  int areaWindow_ = 0;
  std::vector<double> areaLimits_;
  ros::Time currentStamp_, previousStamp_;
  std::string areaSwitch_;

  ros::Publisher allPub_, filteredPub_, extremePub_;
  RadarClouds clouds_;
  sensor_msgs::PointCloud2 allMsg_, filteredMsg_, extremeMsg_;
  std::string radarNum_;
  std::string calibPath_;
  PointFilterSettings settings_;  // switches, speed threshold, calibration, limits, validity list
  std::string mountingTfSwitch_;
  std::shared_ptr<StaticFrames> staticFrames_;  // held while the mounting frame is broadcast
  bool sharedMessages_ = false;
  // Last, so destroyed first: a nodelet being unloaded waits here for a
  // callback running on a worker thread before the members above go.
  ros::Subscriber sub_;
};
