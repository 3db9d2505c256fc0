#include <memory>

#include <ros/ros.h>

#include "status_overlay.h"

int main(int argc, char** argv)
{
  ros::init(argc, argv, "status_overlay");
  ros::NodeHandle nh;
  ros::NodeHandle pnh("~");
  std::unique_ptr<Status_Overlay> node(new Status_Overlay(nh, pnh));
  ros::spin();
  // Its subscription and publishers go while roscpp still runs.
  node.reset();
  return 0;
}
