#include <memory>

#include <ros/ros.h>

#include "track_object_show.h"

int main(int argc, char** argv)
{
  ros::init(argc, argv, "track_object_show");
  ros::NodeHandle nh;
  ros::NodeHandle pnh("~");
  std::unique_ptr<Track_Object_Show> node(new Track_Object_Show(nh, pnh));
  ros::spin();
  // Its subscription and publishers go while roscpp still runs.
  node.reset();
  return 0;
}
