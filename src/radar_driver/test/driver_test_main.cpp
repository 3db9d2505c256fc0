// Integration tests of the driver program: a private ROS master, the node as
// a child process, real UDP on loopback and real capture files.
#include <gtest/gtest.h>
#include <ros/ros.h>

#include <radar_test_support/processes.h>

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  radar_test_support::RosMaster master;
  ros::init(argc, argv, "radar_driver_test", ros::init_options::AnonymousName | ros::init_options::NoSigintHandler);
  ros::NodeHandle nh;
  const int result = RUN_ALL_TESTS();
  ros::shutdown();
  return result;
}
