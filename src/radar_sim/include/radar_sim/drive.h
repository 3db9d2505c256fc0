// How the ego vehicle moves in the drive scenes: a speed profile and a yaw
// rate, with the pose they lead to. The vehicle frame "car" has its origin
// under the rear axle, which never slides sideways: the velocity there is
// (speed, 0) in the vehicle frame.
#pragma once

#include <cstdint>
#include <string>

namespace radar_sim
{

enum class DriveProfile : uint8_t
{
  Road,       // the road scene at constant speed (the default scene)
  Straight,   // constant speed, no turning
  Curve,      // constant speed and constant yaw rate
  StopAndGo   // stands, speeds up, cruises, brakes to a stop, over and over
};

// "road", "straight", "curve", "stop-and-go".
const char* driveProfileName(DriveProfile profile);
bool parseDriveProfile(const std::string& text, DriveProfile& out);

struct EgoState
{
  double speed = 0;    // m/s along the vehicle's x axis
  double yawRate = 0;  // rad/s, counter-clockwise seen from above
  double x = 0, y = 0; // position in the world, m (starts at the origin)
  double heading = 0;  // rad, 0 along the world's x axis
};

// Stop-and-go cycle: standing, then accelerating, cruising and braking.
constexpr double kStopAndGoStandSeconds = 3.0;
constexpr double kStopAndGoCruiseSeconds = 4.0;
constexpr double kStopAndGoAcceleration = 1.5;  // m/s^2
constexpr double kStopAndGoDeceleration = 2.0;  // m/s^2

// The state at time `t` (s, from 0) of a drive at `cruiseSpeed` (m/s); the
// curve turns at `yawRate` (rad/s), the other profiles do not turn.
EgoState egoState(DriveProfile profile, double cruiseSpeed, double yawRate, double t);

}  // namespace radar_sim
