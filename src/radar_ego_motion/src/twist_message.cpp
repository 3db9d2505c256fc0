/*
 * Fills ROS twist-with-covariance messages from one radar's velocity estimate or from the fused
 * vehicle motion. Both fillers first reset the message through start. start stamps the message and
 * puts kUnestimatedVariance on every diagonal entry of the 6x6 covariance. The fillers then
 * overwrite only the entries they estimate, so any part they leave untouched reads as unestimated.
 */
#include "radar_ego_motion/twist_message.h"

namespace radar_ego_motion
{
namespace
{

void start(const ros::Time& stamp, const std::string& frameId, geometry_msgs::TwistWithCovarianceStamped& msg)
{
  msg = geometry_msgs::TwistWithCovarianceStamped();
  msg.header.stamp = stamp;
  msg.header.frame_id = frameId;
  // The covariance is row-major 6x6, so the diagonal indices are i*7: 0, 7, 14, 21, 28 and 35.
  for (int i = 0; i < 6; ++i) msg.twist.covariance[static_cast<std::size_t>(i * 6 + i)] = kUnestimatedVariance;
}

}  // namespace

void fillSensorTwist(const SensorVelocity& e, const ros::Time& stamp, const std::string& frameId,
                     geometry_msgs::TwistWithCovarianceStamped& msg)
{
  start(stamp, frameId, msg);
  msg.twist.twist.linear.x = e.velocity.x();
  msg.twist.twist.linear.y = e.velocity.y();
  msg.twist.twist.linear.z = e.velocity.z();
  // Only the linear 3x3 block (rows and columns 0 to 2) is copied; the angular entries keep the
  // defaults set by start.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) msg.twist.covariance[static_cast<std::size_t>(i * 6 + j)] = e.covariance(i, j);
}

void fillVehicleTwist(const VehicleVelocity& e, const ros::Time& stamp, const std::string& frameId,
                      geometry_msgs::TwistWithCovarianceStamped& msg)
{
  start(stamp, frameId, msg);
  msg.twist.twist.linear.x = e.motion(kVx);
  msg.twist.twist.linear.y = e.motion(kVy);
  msg.twist.twist.linear.z = e.motion(kVz);
  msg.twist.twist.angular.z = e.motion(kYawRate);
  // Unknown k sits at row and column slot[k] of the twist covariance.
  const int slot[4] = {0, 1, 2, 5};
  // For example, covariance(0,3), vx with yaw rate, goes to index 0*6+5 = 5, and covariance(3,0)
  // goes to 5*6+0 = 30.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      msg.twist.covariance[static_cast<std::size_t>(slot[i] * 6 + slot[j])] = e.covariance(i, j);
}

}  // namespace radar_ego_motion
