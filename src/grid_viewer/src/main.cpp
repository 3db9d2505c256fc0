#include <ros/ros.h>

#include "grid_viewer.h"

int main(int argc, char** argv)
{
  ros::init(argc, argv, "grid_viewer");
  ros::NodeHandle nh;
  ros::NodeHandle pnh("~");
  new Grid_Viewer(nh, pnh);
  ros::spin();
  return 0;
}
