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
  // With `sharedMessages` (a nodelet) the viewer is not Grid_Viewer::self:
  // it takes the grids as shared pointers and publishes every cloud as a new
  // shared pointer to const, sharing nothing with other viewers in its
  // process. A radar number that names no topic then leaves it idle instead
  // of ending the process.
  Grid_Viewer(ros::NodeHandle nh, ros::NodeHandle pnh, bool sharedMessages);

  static void refreshOccupiedGrid(const radar_msgs::OccupiedGrid& msg);

  static Grid_Viewer* self;

private:
  void onOccupiedGrid(const radar_msgs::OccupiedGrid& msg);
  void onSharedOccupiedGrid(const radar_msgs::OccupiedGrid::ConstPtr& msg);

  std::string frameName_;
  ros::Publisher pub_;
  std::string radarNum_;
  GridCloud cells_;
  sensor_msgs::PointCloud2 cloudMsg_;
  int debugPrint_ = 0;
  bool sharedMessages_ = false;
  // Last, so destroyed first: a nodelet being unloaded waits here for a
  // callback running on a worker thread before the members above go.
  ros::Subscriber sub_;
};
