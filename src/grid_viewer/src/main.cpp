#include <memory>

#include <ros/ros.h>

#include "grid_viewer.h"

int main(int argc, char** argv)
{
  ros::init(argc, argv, "grid_viewer");
  ros::NodeHandle nh;
  ros::NodeHandle pnh("~");
  std::unique_ptr<Grid_Viewer> node(new Grid_Viewer(nh, pnh));
  ros::spin();
  // Its subscription and publishers go while roscpp still runs.
  node.reset();
  return 0;
}
