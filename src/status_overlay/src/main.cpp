#include <ros/ros.h>

#include "status_overlay.h"

int main(int argc, char** argv)
{
  ros::init(argc, argv, "status_overlay");
  ros::NodeHandle nh;
  ros::NodeHandle pnh("~");
  new Status_Overlay(nh, pnh);
  ros::spin();
  return 0;
}
