// One radar's velocity over ground from the radial velocities of one frame.
// A stationary point at unit direction u from the radar has the radial
// velocity v = -u . V for the radar's velocity V; points on moving objects do
// not fit. RANSAC over sets of three points of a sample finds the velocity
// most points agree with; the noise comes from the median residual around
// it. Rounds on the sample then refine both: the points within three
// standard deviations of the noise (the inliers), least squares on them, the
// noise again from their residuals. Least squares on the inliers of the
// whole scan gives the velocity, and the final inliers are taken against it.
// A moving object whose Doppler happens to lie near the stationary one still
// shows as a patch of inliers whose residuals share one sign; such patches
// are left out in every round.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include <Eigen/Core>

#include "radar_ego_motion/doppler_points.h"
#include "radar_ego_motion/estimate_status.h"

namespace radar_ego_motion
{

struct SensorSettings
{
  double inlierThreshold = 0.25;  // m/s, residual a RANSAC set is scored with; the inliers' follows the noise
  int maxIterations = 100;        // RANSAC sets at most
  std::size_t minInliers = 10;    // fewer stationary points give no estimate
  double minInlierRatio = 0.25;   // nor does a smaller share of the used points
  double minSpreadDeg = 2.0;      // angular spread the directions need
  double standstillDoppler = 0.1; // m/s: "near zero Doppler"
  double standstillRatio = 0.9;   // share of the points near zero that means standing
  std::size_t scoreSample = 400;  // points a RANSAC set is scored on
  double clusterSize = 2.5;       // m, side of the ground patches checked for a common residual; 0: none
};

struct SensorVelocity
{
  Status status = Status::EmptyFrame;
  bool vertical = false;  // the vertical component was estimated (else 0)
  Eigen::Vector3d velocity = Eigen::Vector3d::Zero();      // m/s, "car" axes
  Eigen::Matrix3d covariance = Eigen::Matrix3d::Zero();    // (m/s)^2
  std::size_t points = 0;   // used points
  std::size_t inliers = 0;  // of them stationary
  double residualRms = 0;   // m/s, of the inliers
  double spreadDeg = 0;     // horizontal angular spread of the inliers' directions
  DopplerSums sums;         // over the inliers

  bool valid() const { return isEstimate(status); }
  double inlierRatio() const { return points ? static_cast<double>(inliers) / static_cast<double>(points) : 0.0; }
};

// Square root of the smallest eigenvalue of the mean of u u^T over the
// directions, as an angle in degrees: 0 when they are all parallel (all in
// one direction). `vertical` false takes the horizontal parts only.
double directionSpreadDeg(const Eigen::Matrix3d& sumOfOuterProducts, std::size_t count, bool vertical);

class SensorVelocityEstimator
{
public:
  explicit SensorVelocityEstimator(const SensorSettings& settings = SensorSettings());

  const SensorSettings& settings() const { return settings_; }

  // `stationary` gets one flag per point of `points`: 1 for the inliers.
  // Without an estimate every flag is 0. The same input gives the same result.
  SensorVelocity estimate(const DopplerPoints& points, std::vector<uint8_t>& stationary);

  // The columns of a set of points (defined with the estimator's code).
  struct Columns;

private:
  void drawSample(const DopplerPoints& points);
  // Each sample point's weight in a set's score: one over the sample points
  // in its ground patch. An object then counts once per patch it covers, and
  // the stationary world, which covers most patches, outvotes a few large
  // objects even where they hold more points.
  void weighSample();
  Columns sample() const;
  float sampleCost(const Eigen::Vector3d& velocity, float bound) const;
  bool bestHypothesis(bool vertical, Eigen::Vector3d& best);
  // Standard deviation of the noise around the consensus `velocity`: the
  // median absolute residual of the sample, each point weighted, but at
  // most twice the width of the peak of residuals around it (where moving
  // points outweigh the stationary ones, the median is a moving point's).
  double firstNoise(const Eigen::Vector3d& velocity);
  // The same from the median absolute residual of the sample's points
  // flagged in `stationary`.
  double stationaryNoise(const Eigen::Vector3d& velocity, const uint8_t* stationary);
  // Up to `rounds` rounds of: the stationary points (inliers but those in
  // patches that move, summed into `in`, flagged in `stationary`), least
  // squares on them, and with `followNoise` (`points` then the sample's)
  // their noise; until the inliers stay the same. From noise `sigma` on;
  // returns the noise.
  double refine(const DopplerPoints& points, bool followNoise, int rounds, Eigen::Vector3d& velocity, double sigma,
                std::vector<uint8_t>& stationary, DopplerSums& in);
  // Sums the inliers of `velocity` and finds each point's ground patch.
  void classify(const DopplerPoints& points, const Eigen::Vector3d& velocity, float limit, DopplerSums& inliers);
  // One flag per point: the inliers but those in patches that move.
  void markStationary(const DopplerPoints& points, double sigma, std::vector<uint8_t>& stationary, DopplerSums& inliers);
  SensorVelocity standing(const DopplerPoints& points, std::vector<uint8_t>& stationary) const;
  uint32_t random(uint32_t below);

  SensorSettings settings_;
  uint64_t rng_ = 1;
  // The sample RANSAC works on, sampleSize_ points filled up to groups of four.
  std::vector<float> sx_, sy_, sz_, sv_;
  std::size_t sampleSize_ = 0;
  DopplerPoints sample_;                          // the sample again, with ranges, and its flags
  std::vector<uint8_t> sampleFlags_;
  std::vector<float> sw_;                         // weight of each sample point
  std::vector<int32_t> sampleCell_;               // ground patch of each sample point
  std::vector<std::pair<float, float>> weighted_;  // absolute residual and weight
  std::vector<float> residuals_;                  // absolute residuals
  // Ground patches of the inliers: residual count and sum per cell of a
  // grid around the radar, and two more entries for the outliers and for the
  // inliers in no patch; the entries in use, each point's entry.
  struct Patch
  {
    uint32_t count = 0;
    float sum = 0.0f;
  };
  std::vector<Patch> grid_;
  std::vector<int32_t> touched_;  // the first touchedCount_ of them
  std::size_t touchedCount_ = 0;
  std::vector<int32_t> pointPatch_;
};

}  // namespace radar_ego_motion
