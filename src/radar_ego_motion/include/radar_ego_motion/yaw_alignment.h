// A radar's mounting yaw error from its Doppler: the radar measures its own
// velocity in the axes its mounting gives it. Turned by an angle d more than
// the mounting says, it sees its true velocity turned by -d; the angle from
// its own estimate to a reference velocity (what the other radars, or the
// car speed the radar reports, say it moves with) is d.
#pragma once

#include <cstddef>

#include <Eigen/Core>

namespace radar_ego_motion
{

struct AlignmentSettings
{
  double minSpeed = 2.0;        // m/s: slower frames say too little about the angle
  double memoryFrames = 100.0;  // frames the running estimate mostly remembers
  std::size_t minSamples = 10;  // frames before the estimate is reported
  double warnDeg = 1.0;         // |yaw offset| above this is a warning
  double maxLateralAcceleration = 2.0;  // m/s^2: harder cornering says nothing
};

// One frame's angle (rad, counter-clockwise) from `own` to `reference`, the
// radar's horizontal velocity by itself and by the reference, each with its
// covariance; false when either is slower than `minSpeed`. `variance` is that
// of the angle, from the velocities' spread across the reference direction.
bool yawOffsetSample(const Eigen::Vector2d& own, const Eigen::Matrix2d& ownCovariance, const Eigen::Vector2d& reference,
                     const Eigen::Matrix2d& referenceCovariance, double minSpeed, double& angle, double& variance);

// The running estimate: a weighted mean of the samples that slowly forgets.
class YawAlignment
{
public:
  explicit YawAlignment(const AlignmentSettings& settings = AlignmentSettings()) : settings_(settings) {}

  void add(double angle, double variance);

  std::size_t samples() const { return samples_; }
  bool known() const { return samples_ >= settings_.minSamples && weight_ > 0.0; }
  double offsetRad() const { return weight_ > 0.0 ? weighted_ / weight_ : 0.0; }
  double sigmaRad() const;
  // Known and beyond the warning threshold.
  bool misaligned() const;

private:
  AlignmentSettings settings_;
  std::size_t samples_ = 0;
  double weight_ = 0.0, weighted_ = 0.0;
};

}  // namespace radar_ego_motion
