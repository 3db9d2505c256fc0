// Republishes every RadarTarget received on "echo_in" on "echo_out".
#include <radar_msgs/RadarTarget.h>
#include <ros/ros.h>

int main(int argc, char** argv)
{
  ros::init(argc, argv, "radar_msg_echo");
  ros::NodeHandle nh;
  // Queue depth 10 both ways; the lambda holds out by reference, which stays valid while
  // ros::spin() blocks until shutdown.
  ros::Publisher out = nh.advertise<radar_msgs::RadarTarget>("echo_out", 10);
  ros::Subscriber in = nh.subscribe<radar_msgs::RadarTarget>(
      "echo_in", 10, [&out](const radar_msgs::RadarTarget::ConstPtr& msg) { out.publish(*msg); });
  ros::spin();
  return 0;
}
