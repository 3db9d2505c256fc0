// The main of a node program: the node object made from the public and the
// private ("~") node handle after ros::init, spun until shutdown, and
// destroyed while roscpp still runs, so that its threads end and its
// subscriptions and publishers go cleanly.
#pragma once

#include <memory>

#include <ros/ros.h>

namespace radar_common
{

template <typename Node>
int runNode(int argc, char** argv, const char* name)
{
  ros::init(argc, argv, name);
  ros::NodeHandle nh;
  ros::NodeHandle pnh("~");
  std::unique_ptr<Node> node(new Node(nh, pnh));
  ros::spin();
  node.reset();
  return 0;
}

}  // namespace radar_common
