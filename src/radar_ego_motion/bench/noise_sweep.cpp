/*
 * Runs one cell of the noise grid. Each frame draws a random motion and builds a synthetic frame
 * seen by one of the six mounts in turn. It times the sensor velocity estimator on the selected
 * points, then fits an oracle by least squares on the points the simulation marks stationary. A
 * frame the oracle cannot fit is left out of every count except the timing. A frame ours cannot
 * estimate counts as missing. Both RMS values are taken over the same frames, those we estimated.
 */
#include "noise_sweep.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include <Eigen/LU>

#include "radar_ego_motion/doppler_points.h"
#include "radar_ego_motion/sensor_velocity.h"
#include "radar_ego_motion/vehicle_velocity.h"
#include "synthetic_points.h"

namespace bench
{
namespace
{
using namespace radar_ego_motion;

constexpr double kGrossError = 0.5;  // m/s

// Least squares on the flagged points, vertical component where their
// directions allow it, as the estimator decides.
bool oracleFit(const DopplerSums& s, double minSpreadDeg, Eigen::Vector3d& velocity, Eigen::Matrix2d& covariance)
{
  const bool vertical = directionSpreadDeg(s.uu, s.rows, true) >= minSpreadDeg;
  const int unknowns = vertical ? 3 : 2;
  // More rows than unknowns keeps the divisor s.rows - unknowns below positive.
  if (s.rows <= static_cast<std::size_t>(unknowns)) return false;
  Eigen::Matrix3d inverse = Eigen::Matrix3d::Zero();
  // In the horizontal case only the top-left block is inverted and the rest stays zero, so the
  // vertical velocity comes out 0.
  if (vertical)
    inverse = s.uu.inverse();
  else
    inverse.topLeftCorner<2, 2>() = s.uu.topLeftCorner<2, 2>().inverse();
  // Minimises the sum of (u·v + d)^2 over the flagged points, given the sums uu, uv and vv.
  velocity = -inverse * s.uv;
  // Residual sum of squares expanded from the same sums, so the points are not walked again.
  const double rss = s.vv + 2.0 * velocity.dot(s.uv) + velocity.dot(s.uu * velocity);
  // Clamped because rounding can leave rss slightly negative; the residual variance scales the
  // horizontal block of the inverse.
  covariance = std::max(rss, 0.0) / static_cast<double>(s.rows - unknowns) * inverse.topLeftCorner<2, 2>();
  return velocity.allFinite();
}

// Squared distance of `error` in standard deviations of `covariance`.
double mahalanobis2(const Eigen::Vector2d& error, const Eigen::Matrix2d& covariance)
{
  // A value above 9 means more than 3 standard deviations off.
  return error.dot(covariance.inverse() * error);
}

}  // namespace

SweepResult runSweepCell(const SweepCell& cell, std::size_t frames, uint32_t seed)
{
  using Clock = std::chrono::steady_clock;
  const std::vector<synthetic::Mount> mounts = synthetic::sixRadars();
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const SensorSettings settings;
  SensorVelocityEstimator estimator(settings);
  DopplerPoints points;
  std::vector<uint8_t> flags, truth, stationary;
  SweepResult out;
  double squared = 0, oracleSquared = 0;
  std::vector<double> seconds;
  for (std::size_t f = 0; f < frames; ++f)
  {
    const synthetic::Mount& mount = mounts[f % mounts.size()];
    synthetic::Scene scene;
    // Forward speed uniform in 2 to 25 m/s, no lateral or third component, yaw rate uniform in
    // -0.3 to 0.3 rad/s.
    scene.motion = Eigen::Vector4d(2.0 + 23.0 * unit(rng), 0.0, 0.0, 0.3 * (2.0 * unit(rng) - 1.0));
    scene.points = cell.points;
    scene.movingShare = cell.movingShare;
    scene.clusteredShare = 0.5;
    scene.noise = cell.noise;
    // The per-frame seed comes from rng, so a cell repeats exactly for the same seed.
    scene.seed = static_cast<uint32_t>(rng());
    const radar_msgs::RadarTarget msg = synthetic::frame(mount, scene, &truth);
    const Eigen::Vector4d& m = scene.motion;
    // Velocity at the radar from the yaw rate: speed 10, yaw rate 0.1 and mount (3.8, 0) give (10,
    // 0.38).
    const Eigen::Vector2d expected(m(0) - m(3) * mount.y, m(1) + m(3) * mount.x);

    selectPoints(msg, RadarGeometry(synthetic::calibration(mount), EgoTransform()), PointLimits(), points);
    const auto start = Clock::now();
    const SensorVelocity ours = estimator.estimate(points, flags);
    // Only the estimate is timed, not the point selection.
    seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());

    stationary.resize(points.size());
    // Truth is indexed by detection, so points.index maps each kept point back to it.
    for (std::size_t k = 0; k < points.size(); ++k) stationary[k] = truth[points.index[k]];
    Eigen::Vector3d oracle;
    Eigen::Matrix2d oracleCovariance;
    if (!oracleFit(dopplerSums(points, stationary), settings.minSpreadDeg, oracle, oracleCovariance)) continue;
    ++out.frames;
    const Eigen::Vector2d oracleError = oracle.head<2>() - expected;
    out.oracleGross += oracleError.norm() > kGrossError ? 1 : 0;
    out.oracleBeyond3Sigma += mahalanobis2(oracleError, oracleCovariance) > 9.0 ? 1 : 0;
    if (!ours.valid())
    {
      ++out.missing;
      continue;
    }
    const Eigen::Vector2d error = ours.velocity.head<2>() - expected;
    squared += error.squaredNorm();
    oracleSquared += oracleError.squaredNorm();
    out.gross += error.norm() > kGrossError ? 1 : 0;
    out.beyond3Sigma += mahalanobis2(error, ours.covariance.topLeftCorner<2, 2>()) > 9.0 ? 1 : 0;
  }
  const std::size_t estimated = out.frames - out.missing;
  if (estimated > 0)
  {
    out.rms = std::sqrt(squared / static_cast<double>(estimated));
    out.oracleRms = std::sqrt(oracleSquared / static_cast<double>(estimated));
  }
  if (!seconds.empty())
  {
    // Median by nth_element; with 200 times this takes element 100.
    const auto middle = seconds.begin() + static_cast<std::ptrdiff_t>(seconds.size() / 2);
    std::nth_element(seconds.begin(), middle, seconds.end());
    out.microseconds = 1e6 * *middle;
  }
  return out;
}

}  // namespace bench
