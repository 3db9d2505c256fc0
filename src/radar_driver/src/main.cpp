#include <ros/ros.h>

#include "radar_driver/receive_udp_data.h"

int main(int argc, char** argv)
{
  ros::init(argc, argv, "radar_driver");
  ros::NodeHandle nh;
  ros::NodeHandle privateNh("~");
  new ReceiveUDPData(nh, privateNh);
  ros::spin();
  return 0;
}
