#include <memory>

#include <ros/ros.h>

#include "radar_pointcloud_show.h"

int main(int argc, char** argv)
{
  ros::init(argc, argv, "show_RadarTargets");
  ros::NodeHandle nh;
  ros::NodeHandle pnh("~");
  std::unique_ptr<Radar_PointCloud_Show> node(new Radar_PointCloud_Show(nh, pnh));
  ros::spin();
  // Its subscription and publishers go while roscpp still runs.
  node.reset();
  return 0;
}
