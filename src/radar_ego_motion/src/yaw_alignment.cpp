/*
 * Estimates a radar's mounting yaw error by comparing its planar velocity with a reference
 * velocity and averaging the angle over frames. yawOffsetSample turns one pair of velocities into
 * a signed angle and its variance. YawAlignment::add folds each sample into a fading,
 * inverse-variance weighted sum, which sigmaRad and misaligned then read.
 */
#include "radar_ego_motion/yaw_alignment.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <radar_common/units.h>

namespace radar_ego_motion
{
namespace
{
// A floor under the variance of one sample (rad^2): the covariances leave
// out errors common to a whole frame, such as a reference a moment old.
constexpr double kMinVariance = 1e-8;
}  // namespace

bool yawOffsetSample(const Eigen::Vector2d& own, const Eigen::Matrix2d& ownCovariance, const Eigen::Vector2d& reference,
                     const Eigen::Matrix2d& referenceCovariance, double minSpeed, double& angle, double& variance)
{
  const double speed = reference.norm();
  if (!(speed >= minSpeed) || !(own.norm() >= minSpeed) || !own.allFinite()) return false;
  // The signed angle from reference to own is atan2(cross, dot); it is positive when own is turned
  // counterclockwise from the reference.
  angle = std::atan2(own.x() * reference.y() - own.y() * reference.x(), own.dot(reference));
  const Eigen::Vector2d across(-reference.y() / speed, reference.x() / speed);
  // Only velocity error across the reference direction changes the angle; dividing by speed² turns
  // (m/s)² into rad².
  variance = std::max(kMinVariance, across.dot((ownCovariance + referenceCovariance) * across) / (speed * speed));
  return std::isfinite(angle) && std::isfinite(variance);
}

void YawAlignment::add(double angle, double variance)
{
  if (!std::isfinite(angle) || !(variance > 0.0) || !std::isfinite(variance)) return;
  // With memoryFrames 10, each sample keeps 0.9 of the old sums; with 1 or less, nothing is kept
  // and only the latest sample counts.
  const double keep = settings_.memoryFrames > 1.0 ? 1.0 - 1.0 / settings_.memoryFrames : 0.0;
  weight_ = keep * weight_ + 1.0 / variance;
  weighted_ = keep * weighted_ + angle / variance;
  ++samples_;
}

double YawAlignment::sigmaRad() const
{
  // Infinite until at least one sample has been accepted.
  return weight_ > 0.0 ? std::sqrt(1.0 / weight_) : std::numeric_limits<double>::infinity();
}

bool YawAlignment::misaligned() const
{
  return known() && std::fabs(offsetRad()) > settings_.warnDeg * radar_common::kRadiansPerDegree;
}

}  // namespace radar_ego_motion
