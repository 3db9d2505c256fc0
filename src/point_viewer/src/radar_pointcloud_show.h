// Point viewer node: one radar's RadarTarget messages to calibrated, filtered
// PointCloud2 clouds.
#pragma once

#include <ros/ros.h>
#include <radar_msgs/RadarTarget.h>
#include <sensor_msgs/PointCloud2.h>
#include <string>
#include <vector>

#include "area_rate.h"
#include "point_viewer/point_filter.h"

class Radar_PointCloud_Show
{
public:
  Radar_PointCloud_Show(ros::NodeHandle nh, ros::NodeHandle pnh);

  static void refreshRadarTargets(const radar_msgs::RadarTarget& msg);

  static Radar_PointCloud_Show* self;

private:
  void onRadarTargets(const radar_msgs::RadarTarget& msg);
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
  ros::Subscriber sub_;
  std::string radarNum_;
  std::string calibPath_;
  PointFilterSettings settings_;  // switches, speed threshold, calibration, limits, validity list
  std::string mountingTfSwitch_;
};
