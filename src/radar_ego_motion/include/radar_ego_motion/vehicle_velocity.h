// The vehicle's motion from the stationary points of one or more radars:
// one least-squares problem over all of them. A radar at position p in "car"
// moves with (vx - w py, vy + w px, vz) for the vehicle's velocity (vx, vy,
// vz) at the origin of "car" and its yaw rate w; a stationary point at unit
// direction u from it has the radial velocity -u . that.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <Eigen/Core>

#include "radar_ego_motion/doppler_points.h"
#include "radar_ego_motion/estimate_status.h"

namespace radar_ego_motion
{

// Order of the unknowns.
enum Unknown : int
{
  kVx = 0,
  kVy = 1,
  kVz = 2,
  kYawRate = 3
};

enum class SideSlip : uint8_t
{
  Auto,      // assumed zero only when the radars cannot tell it from yaw rate
  Zero,      // always assumed zero: the origin of "car" is under the rear axle
  Estimate   // never assumed: no estimate when the radars cannot tell
};

struct FusionSettings
{
  bool vertical = false;  // estimate vz too, where the directions spread vertically
  SideSlip sideSlip = SideSlip::Auto;
  std::size_t minPoints = 10;
  double minSpreadDeg = 2.0;
};

// Normal equations of the stationary points; they add up over radars.
struct MotionEquations
{
  Eigen::Matrix4d ata = Eigen::Matrix4d::Zero();
  Eigen::Vector4d atb = Eigen::Vector4d::Zero();
  double btb = 0;
  std::size_t rows = 0;
  Eigen::Matrix3d directions = Eigen::Matrix3d::Zero();  // sum of u u^T

  void add(const Eigen::Vector3d& position, double ux, double uy, double uz, double v);
  MotionEquations& operator+=(const MotionEquations& other);
};

// Sums over the flagged (stationary) points of one radar frame.
DopplerSums dopplerSums(const DopplerPoints& points, const std::vector<uint8_t>& stationary);

// The equations of the points of a radar at `position`.
MotionEquations motionEquations(const DopplerSums& sums, const Eigen::Vector3d& position);

inline MotionEquations motionEquations(const DopplerPoints& points, const std::vector<uint8_t>& stationary,
                                       const Eigen::Vector3d& position)
{
  return motionEquations(dopplerSums(points, stationary), position);
}

struct VehicleVelocity
{
  Status status = Status::NoEstimates;
  Eigen::Vector4d motion = Eigen::Vector4d::Zero();          // vx, vy, vz (m/s), yaw rate (rad/s)
  Eigen::Matrix4d covariance = Eigen::Matrix4d::Zero();      // kUnestimatedVariance where not estimated
  std::array<bool, 4> estimated{{false, false, false, false}};
  bool sideSlipAssumed = false;
  std::size_t radars = 0;
  std::size_t points = 0;
  double residualRms = 0;  // m/s

  bool valid() const { return isEstimate(status); }
  bool vertical() const { return estimated[kVz]; }
  // The covariance of the estimated unknowns, zero elsewhere.
  Eigen::Matrix4d estimatedCovariance() const;
};

VehicleVelocity solveVehicleVelocity(const MotionEquations& equations, std::size_t radars,
                                     const FusionSettings& settings);

// Root mean square residual of the equations' points at `motion`.
double residualRms(const MotionEquations& equations, const Eigen::Vector4d& motion);

// Horizontal velocity over ground of the point of the vehicle at `position`,
// and its covariance for a motion covariance `covariance`.
Eigen::Vector2d pointVelocity(const Eigen::Vector4d& motion, const Eigen::Vector3d& position);
Eigen::Matrix2d pointVelocityCovariance(const Eigen::Matrix4d& covariance, const Eigen::Vector3d& position);

}  // namespace radar_ego_motion
