#include <ros/ros.h>

#include "radar_pointcloud_show.h"

int main(int argc, char** argv)
{
  ros::init(argc, argv, "show_RadarTargets");
  ros::NodeHandle nh;
  ros::NodeHandle pnh("~");
  new Radar_PointCloud_Show(nh, pnh);
  ros::spin();
  return 0;
}
