// Radar frames made up for the tests: a radar at a mounting on a vehicle
// with a known motion sees stationary points, and points on objects that
// move over ground, spread over its field of view: car-sized objects of
// twenty points each, and single points (pedestrians, bicycles, spurious
// detections) each with a motion of its own.
#pragma once

#include <cstdint>
#include <vector>

#include <Eigen/Core>

#include <radar_common/radar_calibration.h>
#include <radar_msgs/RadarTarget.h>

namespace synthetic
{

// Mounting in "car", metres and degrees.
struct Mount
{
  double x = 0, y = 0, z = 0;
  double yawDeg = 0, pitchDeg = 0, rollDeg = 0;
};

RadarCalibConfig_ calibration(const Mount& m);

// The six radars of src/radar_bringup/config/six_radars.conf.
std::vector<Mount> sixRadars();

struct Scene
{
  Eigen::Vector4d motion = Eigen::Vector4d(8.0, 0.0, 0.0, 0.0);  // vx, vy, vz (m/s), yaw rate (rad/s)
  std::size_t points = 300;
  double movingShare = 0.0;  // of the points on moving objects
  double clusteredShare = 1.0;  // of the moving points, on car-sized objects; the rest move each on its own
  double noise = 0.0;        // m/s, standard deviation of the radial velocity
  double azimuthHalfDeg = 60.0;
  double elevationHalfDeg = 10.0;
  double yawErrorDeg = 0.0;  // the radar sits turned by this much more than its mounting
  uint32_t seed = 1;
  double stamp = 100.0;      // s
};

// The frame as the driver publishes it with no ego transform: positions,
// azimuth and elevation in the radar's frame, radial velocity positive
// receding. `stationary` (if given) gets one flag per point.
radar_msgs::RadarTarget frame(const Mount& mount, const Scene& scene, std::vector<uint8_t>* stationary = nullptr);

}  // namespace synthetic
