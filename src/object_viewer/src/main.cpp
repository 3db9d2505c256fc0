#include <ros/ros.h>

#include "track_object_show.h"

int main(int argc, char** argv)
{
  ros::init(argc, argv, "track_object_show");
  ros::NodeHandle nh;
  ros::NodeHandle pnh("~");
  new Track_Object_Show(nh, pnh);
  ros::spin();
  return 0;
}
