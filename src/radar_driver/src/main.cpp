#include <memory>

#include <ros/ros.h>

#include "radar_driver/receive_udp_data.h"

int main(int argc, char** argv)
{
  ros::init(argc, argv, "radar_driver");
  ros::NodeHandle nh;
  ros::NodeHandle privateNh("~");
  std::unique_ptr<ReceiveUDPData> node(new ReceiveUDPData(nh, privateNh));
  ros::spin();
  // The receive thread ends and the publishers go while roscpp still runs.
  node.reset();
  return 0;
}
