// Estimates as geometry_msgs/TwistWithCovarianceStamped. The covariance is
// row-major over (vx, vy, vz, roll rate, pitch rate, yaw rate); components
// that are not estimated carry kUnestimatedVariance.
#pragma once

#include <string>

#include <geometry_msgs/TwistWithCovarianceStamped.h>
#include <ros/time.h>

#include "radar_ego_motion/sensor_velocity.h"
#include "radar_ego_motion/vehicle_velocity.h"

namespace radar_ego_motion
{

// A radar's velocity over ground in the axes of `frameId`; no angular part.
void fillSensorTwist(const SensorVelocity& estimate, const ros::Time& stamp, const std::string& frameId,
                     geometry_msgs::TwistWithCovarianceStamped& msg);

// The vehicle's velocity at the origin of `frameId` and its yaw rate.
void fillVehicleTwist(const VehicleVelocity& estimate, const ros::Time& stamp, const std::string& frameId,
                      geometry_msgs::TwistWithCovarianceStamped& msg);

}  // namespace radar_ego_motion
