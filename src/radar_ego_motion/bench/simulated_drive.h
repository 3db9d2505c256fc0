// A drive of the simulated radar's world seen by one or more radars, every
// frame through the ego-motion core and through an oracle: the same least
// squares on exactly the stationary points, which the simulation knows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <radar_msgs/RadarTarget.h>
#include <radar_sim/scene.h>

#include "radar_ego_motion/ego_motion_core.h"

namespace bench
{

struct DriveCase
{
  std::string name;
  radar_sim::DriveProfile profile;
  double speed;       // m/s, cruising
  double yawRateDeg;  // deg/s, curve
};

struct FrameResult
{
  double time = 0;
  double trueSpeed = 0, trueYawRate = 0;  // m/s, rad/s
  bool estimated = false, oracleEstimated = false;
  Eigen::Vector4d estimate = Eigen::Vector4d::Zero(), oracle = Eigen::Vector4d::Zero();
};

struct DriveSettings
{
  double seconds = 60.0;
  double rate = 10.0;  // frames per second of every radar, all at one stamp
  double movingFraction = 0.4;
  double dopplerNoise = 0.1;
  uint32_t seed = 1;
};

// The RadarTarget the driver would publish for a scene frame (new layout,
// no ego transform).
radar_msgs::RadarTarget radarTarget(const radar_sim::SceneFrame& frame, double stamp);

// Mountings of entries 0 to 5 of six_radars.conf.
std::vector<radar_sim::Mounting> sixRadarMountings();

std::vector<FrameResult> simulateDrive(const DriveCase& drive, const std::vector<radar_sim::Mounting>& mounts,
                                       const DriveSettings& settings,
                                       const radar_ego_motion::CoreSettings& core = radar_ego_motion::CoreSettings());

}  // namespace bench
