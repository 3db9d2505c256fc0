/*
 * Builds made-up radar frames for the tests. calibration turns a mounting given in degrees into
 * the radian calibration that the code under test reads, and sixRadars lists fixed mountings.
 * frame draws every point from a generator seeded by the scene, so the same scene always gives the
 * same frame. Each radial velocity is the look direction, rotated by the radar's true mounting,
 * dotted with the point's ground velocity minus the radar's velocity, plus optional Gaussian
 * noise.
 */
#include "synthetic_points.h"

#include <cmath>
#include <random>

#include <radar_common/mounting_transform.h>

namespace synthetic
{
namespace
{
// Radians per degree.
constexpr double kDeg = 0.017453292519943295;
}

RadarCalibConfig_ calibration(const Mount& m)
{
  RadarCalibConfig_ c;
  c.valid = true;
  c.x = static_cast<float>(m.x);
  c.y = static_cast<float>(m.y);
  c.z = static_cast<float>(m.z);
  c.yaw = static_cast<float>(m.yawDeg * kDeg);
  c.pitch = static_cast<float>(m.pitchDeg * kDeg);
  c.roll = static_cast<float>(m.rollDeg * kDeg);
  return c;
}

std::vector<Mount> sixRadars()
{
  // The front radar, two front corners at ±45°, the rear radar and two rear corners at ±135°, all
  // 0.6 m high.
  return {{3.8, 0, 0.6, 0, 0, 0},      {3.6, 0.8, 0.6, 45, 0, 0},    {3.6, -0.8, 0.6, -45, 0, 0},
          {-1.0, 0, 0.6, 180, 0, 0},   {-0.8, 0.8, 0.6, 135, 0, 0},  {-0.8, -0.8, 0.6, -135, 0, 0}};
}

radar_msgs::RadarTarget frame(const Mount& mount, const Scene& s, std::vector<uint8_t>* stationary)
{
  std::mt19937 rng(s.seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::normal_distribution<double> gauss(0.0, 1.0);
  // Where the radar really looks.
  const radar_common::MountingTransform rotation(0, 0, 0, static_cast<float>((mount.yawDeg + s.yawErrorDeg) * kDeg),
                                                 static_cast<float>(mount.pitchDeg * kDeg),
                                                 static_cast<float>(mount.rollDeg * kDeg));
  const Eigen::Vector4d& m = s.motion;
  // The radar's velocity is the vehicle velocity plus the yaw rate crossed with the mounting
  // position. For example, vx 8 and yaw rate 0.2 at x 3.8, y 0 give (8, 0.76, 0); mount.z plays no
  // part.
  const Eigen::Vector3d radarVelocity(m(0) - m(3) * mount.y, m(1) + m(3) * mount.x, m(2));

  radar_msgs::RadarTarget msg;
  msg.header.stamp = ros::Time(s.stamp);
  msg.header.frame_id = "RD_1";
  msg.targetNum = static_cast<uint32_t>(s.points);
  if (stationary) stationary->clear();

  // Moving points take the lowest indices, and the first `clustered` of them belong to objects.
  // For example, 300 points with movingShare 0.3 give 90 moving points; with clusteredShare 1,
  // objects start at indices 0, 20, 40, 60 and 80, and the last object has only ten points.
  const std::size_t moving = static_cast<std::size_t>(std::lround(s.points * s.movingShare));
  const std::size_t clustered = static_cast<std::size_t>(std::lround(moving * s.clusteredShare));
  const std::size_t perObject = 20;
  Eigen::Vector3d objectVelocity = Eigen::Vector3d::Zero();
  double objectAzimuth = 0, objectRange = 0;
  for (std::size_t i = 0; i < s.points; ++i)
  {
    const bool isMoving = i < moving;
    double azimuth, elevation, range;
    if (isMoving && i >= clustered)
    {
      // On its own: 0.5 to 15 m/s over ground in any direction, anywhere in view.
      const double speed = 0.5 + 14.5 * unit(rng), course = 2.0 * M_PI * unit(rng);
      objectVelocity = Eigen::Vector3d(speed * std::cos(course), speed * std::sin(course), 0.0);
      azimuth = (2.0 * unit(rng) - 1.0) * s.azimuthHalfDeg;
      // Moving points stay within 3° of elevation, whatever elevationHalfDeg is.
      elevation = (2.0 * unit(rng) - 1.0) * std::min(3.0, s.elevationHalfDeg);
      range = 3.0 + 90.0 * unit(rng);
    }
    else if (isMoving)
    {
      // A new object starts at every twentieth index; the points up to the next start share its
      // velocity, azimuth and range.
      if (i % perObject == 0)
      {
        // A new object: somewhere in view, 3 to 12 m/s over ground in any direction.
        const double speed = 3.0 + 9.0 * unit(rng), course = 2.0 * M_PI * unit(rng);
        objectVelocity = Eigen::Vector3d(speed * std::cos(course), speed * std::sin(course), 0.0);
        objectAzimuth = (2.0 * unit(rng) - 1.0) * 0.8 * s.azimuthHalfDeg;
        objectRange = 8.0 + 50.0 * unit(rng);
      }
      // Each point spreads up to ±2° in azimuth and 0 to 2 m in range around its object.
      azimuth = objectAzimuth + (2.0 * unit(rng) - 1.0) * 2.0;
      elevation = (2.0 * unit(rng) - 1.0) * std::min(3.0, s.elevationHalfDeg);
      range = objectRange + 2.0 * unit(rng);
    }
    else
    {
      azimuth = (2.0 * unit(rng) - 1.0) * s.azimuthHalfDeg;
      elevation = (2.0 * unit(rng) - 1.0) * s.elevationHalfDeg;
      range = 3.0 + 90.0 * unit(rng);
    }
    const double ce = std::cos(elevation * kDeg);
    const float rx = static_cast<float>(ce * std::cos(azimuth * kDeg)), ry = static_cast<float>(ce * std::sin(azimuth * kDeg)),
                rz = static_cast<float>(std::sin(elevation * kDeg));
    float ux = rx, uy = ry, uz = rz;
    // The rotation includes yawErrorDeg and the published positions use the unrotated direction,
    // so a yaw error shows up only in the radial velocities.
    rotation.apply(ux, uy, uz);
    const Eigen::Vector3d u(ux, uy, uz);
    const Eigen::Vector3d ground = isMoving ? objectVelocity : Eigen::Vector3d::Zero();
    // Positive means receding. For example, a stationary point straight ahead of a radar moving
    // forward at 8 m/s reads -8.
    const double v = u.dot(ground - radarVelocity) + s.noise * gauss(rng);

    msg.x.push_back(static_cast<float>(range * rx));
    msg.y.push_back(static_cast<float>(range * ry));
    msg.z.push_back(static_cast<float>(range * rz));
    msg.v.push_back(static_cast<float>(v));
    msg.azimuth.push_back(static_cast<float>(azimuth));
    msg.elevation.push_back(static_cast<float>(elevation));
    msg.snr.push_back(20.0f);
    msg.power.push_back(75.0f);
    msg.valid_flg.push_back(0);
    msg.motion_state.push_back(isMoving ? 1 : 0);
    // Flags are 1 for stationary and 0 for moving, one per point, in message order.
    if (stationary) stationary->push_back(isMoving ? 0 : 1);
  }
  return msg;
}

}  // namespace synthetic
