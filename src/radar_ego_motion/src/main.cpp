#include <ros/ros.h>

#include "radar_ego_motion/ego_motion_node.h"

int main(int argc, char** argv)
{
  ros::init(argc, argv, "radar_ego_motion");
  ros::NodeHandle nh;
  ros::NodeHandle pnh("~");
  radar_ego_motion::EgoMotionNode node(nh, pnh);
  ros::spin();
  return 0;
}
