// A radar's mounting as a tf transform: from the vehicle frame to the frame
// the radar's points are stated in.
#pragma once

#include <geometry_msgs/TransformStamped.h>
#include <ros/time.h>

#include <string>

#include "radar_common/radar_calibration.h"

// The transform `parent` -> `child` that carries a point given in `child`
// to where the calibration moves it in `parent`: the translation of the
// entry and the rotation of its angles, stamped `stamp`.
geometry_msgs::TransformStamped mountingFrame(const RadarCalibConfig_& calibration, const std::string& parent,
                                              const std::string& child, const ros::Time& stamp);
