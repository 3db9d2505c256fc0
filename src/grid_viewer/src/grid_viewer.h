// Grid viewer node: one radar's occupied grid cells as a PointCloud2.
#pragma once

#include <ros/ros.h>
#include <radar_msgs/OccupiedGrid.h>
#include <sensor_msgs/PointCloud2.h>

#include <string>

#include "grid_cloud.h"

class Grid_Viewer
{
public:
  Grid_Viewer(ros::NodeHandle nh, ros::NodeHandle pnh);

  static void refreshOccupiedGrid(const radar_msgs::OccupiedGrid& msg);

  static Grid_Viewer* self;

private:
  void onOccupiedGrid(const radar_msgs::OccupiedGrid& msg);

  std::string frameName_;
  ros::Publisher pub_;
  ros::Subscriber sub_;
  std::string radarNum_;
  GridCloud cells_;
  sensor_msgs::PointCloud2 cloudMsg_;
  int debugPrint_ = 0;
};
