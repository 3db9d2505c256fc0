#include "radar_ego_motion/sensor_velocity.h"

#include <algorithm>
#include <cmath>

#include <Eigen/Eigenvalues>
#include <Eigen/LU>

namespace radar_ego_motion
{
namespace
{

constexpr double kRadToDeg = 57.29577951308232;
// The radar reports Doppler in steps of 0.01 m/s: no fit is better than this.
constexpr double kMinSigma = 0.005;
// Chance wanted that one RANSAC set holds only stationary points.
constexpr double kConfidence = 0.999;
constexpr int kMinIterations = 10;
// Sets of three solve all three components only when the directions spread
// this much vertically; flatter, three points fix the vertical component so
// poorly that a good set would look bad, and a set fits the horizontal part.
constexpr double kSampleVerticalSpreadDeg = 8.0;
// Rounds of "inliers of the current velocity, then least squares on them".
constexpr int kRefinements = 3;
// After the first round the inlier threshold follows the noise: this many
// standard deviations of the inliers' residuals, at least kMinThreshold and
// at most the configured threshold. Moving points whose Doppler happens to
// lie near the stationary one then pull the estimate less.
constexpr double kThresholdSigmas = 3.0;
constexpr double kMinThreshold = 0.03;  // m/s

// Sums of the normal equations of v = -u . V over a set of points.
struct Sums
{
  double xx = 0, xy = 0, xz = 0, yy = 0, yz = 0, zz = 0;
  double rx = 0, ry = 0, rz = 0;  // -sum u v
  double vv = 0;
  std::size_t count = 0;

  void add(double ux, double uy, double uz, double v)
  {
    xx += ux * ux;
    xy += ux * uy;
    xz += ux * uz;
    yy += uy * uy;
    yz += uy * uz;
    zz += uz * uz;
    rx -= ux * v;
    ry -= uy * v;
    rz -= uz * v;
    vv += v * v;
    ++count;
  }

  Eigen::Matrix3d matrix() const
  {
    Eigen::Matrix3d m;
    m << xx, xy, xz, xy, yy, yz, xz, yz, zz;
    return m;
  }
  Eigen::Vector3d rhs() const { return Eigen::Vector3d(rx, ry, rz); }
};

// Least squares of the sums; without `vertical` the vertical component is 0
// and `inverse` has a zero last row and column.
bool solve(const Sums& s, bool vertical, Eigen::Vector3d& velocity, Eigen::Matrix3d& inverse)
{
  inverse.setZero();
  if (vertical)
  {
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> eigen(s.matrix());
    const Eigen::Vector3d values = eigen.eigenvalues();
    if (!(values(0) > 1e-12 * std::max(1.0, values(2)))) return false;
    inverse = eigen.eigenvectors() * values.cwiseInverse().asDiagonal() * eigen.eigenvectors().transpose();
  }
  else
  {
    const double det = s.xx * s.yy - s.xy * s.xy;
    const double trace = s.xx + s.yy;
    if (!(det > 1e-12 * std::max(1.0, trace * trace))) return false;
    inverse(0, 0) = s.yy / det;
    inverse(1, 1) = s.xx / det;
    inverse(0, 1) = inverse(1, 0) = -s.xy / det;
  }
  velocity = inverse * s.rhs();
  return velocity.allFinite();
}

// Sum of the squared residuals of the summed points at `velocity`.
double residualSum(const Sums& s, const Eigen::Vector3d& velocity)
{
  return std::max(0.0, s.vv - 2.0 * velocity.dot(s.rhs()) + velocity.dot(s.matrix() * velocity));
}

double minEigenvalue2(double a, double b, double c)
{
  const double half = 0.5 * (a - c);
  return 0.5 * (a + c) - std::sqrt(half * half + b * b);
}

}  // namespace

double directionSpreadDeg(const Eigen::Matrix3d& sum, std::size_t count, bool vertical)
{
  if (count == 0) return 0.0;
  const Eigen::Matrix3d mean = sum / static_cast<double>(count);
  double smallest;
  if (vertical)
    smallest = Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d>(mean, Eigen::EigenvaluesOnly).eigenvalues()(0);
  else
    smallest = minEigenvalue2(mean(0, 0), mean(0, 1), mean(1, 1));
  return std::asin(std::sqrt(std::min(1.0, std::max(0.0, smallest)))) * kRadToDeg;
}

SensorVelocityEstimator::SensorVelocityEstimator(const SensorSettings& settings) : settings_(settings) {}

uint32_t SensorVelocityEstimator::random(uint32_t below)
{
  // xorshift64*
  rng_ ^= rng_ >> 12;
  rng_ ^= rng_ << 25;
  rng_ ^= rng_ >> 27;
  const uint64_t r = rng_ * 0x2545F4914F6CDD1Dull;
  return static_cast<uint32_t>((r >> 32) % below);
}

SensorVelocity SensorVelocityEstimator::estimate(const DopplerPoints& points, std::vector<uint8_t>& stationary)
{
  const std::size_t n = points.size();
  stationary.assign(n, 0);
  SensorVelocity out;
  out.points = n;
  if (points.total == 0)
  {
    out.status = Status::EmptyFrame;
    return out;
  }
  if (n == 0)
  {
    out.status = Status::NoUsablePoints;
    return out;
  }
  if (n < std::max<std::size_t>(settings_.minInliers, 3))
  {
    out.status = Status::TooFewInliers;
    return out;
  }

  Sums all;
  std::size_t nearZero = 0;
  for (std::size_t i = 0; i < n; ++i)
  {
    all.add(points.ux[i], points.uy[i], points.uz[i], 0.0);
    if (std::fabs(points.v[i]) < settings_.standstillDoppler) ++nearZero;
  }
  if (directionSpreadDeg(all.matrix(), n, false) < settings_.minSpreadDeg)
  {
    out.status = Status::OneDirection;
    out.spreadDeg = directionSpreadDeg(all.matrix(), n, false);
    return out;
  }
  if (static_cast<double>(nearZero) >= settings_.standstillRatio * static_cast<double>(n))
    return standing(points, stationary);

  rng_ = 0x9E3779B97F4A7C15ull ^ (static_cast<uint64_t>(n) << 17);
  const bool sampleVertical = directionSpreadDeg(all.matrix(), n, true) >= kSampleVerticalSpreadDeg;
  Eigen::Vector3d velocity;
  if (!bestHypothesis(points, sampleVertical, velocity))
  {
    out.status = Status::OneDirection;
    return out;
  }

  // Inliers of the current velocity, least squares on them, again.
  float t = static_cast<float>(settings_.inlierThreshold);
  Sums in;
  Eigen::Matrix3d inverse = Eigen::Matrix3d::Zero();
  bool vertical = false;
  for (int round = 0; round < kRefinements; ++round)
  {
    in = Sums();
    const float vx = static_cast<float>(velocity.x()), vy = static_cast<float>(velocity.y()),
                vz = static_cast<float>(velocity.z());
    for (std::size_t i = 0; i < n; ++i)
    {
      const float r = points.v[i] + points.ux[i] * vx + points.uy[i] * vy + points.uz[i] * vz;
      const bool inlier = std::fabs(r) < t;
      stationary[i] = inlier ? 1 : 0;
      if (inlier) in.add(points.ux[i], points.uy[i], points.uz[i], points.v[i]);
    }
    if (in.count < 3) break;
    vertical = directionSpreadDeg(in.matrix(), in.count, true) >= settings_.minSpreadDeg;
    Eigen::Vector3d refined;
    if (!solve(in, vertical, refined, inverse)) break;
    velocity = refined;
    const double spread = residualSum(in, velocity) / static_cast<double>(in.count > 3 ? in.count - 3 : 1);
    t = static_cast<float>(
        std::min(settings_.inlierThreshold, std::max(kMinThreshold, kThresholdSigmas * std::sqrt(spread))));
  }

  out.inliers = in.count;
  out.spreadDeg = directionSpreadDeg(in.matrix(), in.count, false);
  const bool enough = in.count >= settings_.minInliers &&
                      static_cast<double>(in.count) >= settings_.minInlierRatio * static_cast<double>(n);
  if (!enough || out.spreadDeg < settings_.minSpreadDeg || !solve(in, vertical, velocity, inverse))
  {
    out.status = enough ? Status::OneDirection : Status::TooFewInliers;
    stationary.assign(n, 0);
    return out;
  }

  const std::size_t unknowns = vertical ? 3 : 2;
  const double rss = residualSum(in, velocity);
  const double dof = static_cast<double>(in.count > unknowns ? in.count - unknowns : 1);
  const double sigma2 = std::max(rss / dof, kMinSigma * kMinSigma);
  out.status = Status::Ok;
  out.vertical = vertical;
  out.velocity = velocity;
  out.covariance = sigma2 * inverse;
  if (!vertical) out.covariance(2, 2) = kUnestimatedVariance;
  out.residualRms = std::sqrt(rss / static_cast<double>(in.count));
  return out;
}

bool SensorVelocityEstimator::bestHypothesis(const DopplerPoints& points, bool vertical, Eigen::Vector3d& best)
{
  const std::size_t n = points.size();
  const std::size_t m = std::min(n, std::max<std::size_t>(settings_.scoreSample, 3));
  sx_.resize(m);
  sy_.resize(m);
  sz_.resize(m);
  sv_.resize(m);
  for (std::size_t k = 0; k < m; ++k)
  {
    // All points when they are few, else a random draw of m of them.
    const std::size_t i = m == n ? k : random(static_cast<uint32_t>(n));
    sx_[k] = points.ux[i];
    sy_[k] = points.uy[i];
    sz_[k] = points.uz[i];
    sv_[k] = points.v[i];
  }

  const float t = static_cast<float>(settings_.inlierThreshold), t2 = t * t;
  // Truncated squared residuals (MSAC) and the inliers of a velocity.
  auto score = [&](const Eigen::Vector3d& vel, Sums* inliers) {
    const float vx = static_cast<float>(vel.x()), vy = static_cast<float>(vel.y()), vz = static_cast<float>(vel.z());
    float cost = 0;
    for (std::size_t k = 0; k < m; ++k)
    {
      const float r = sv_[k] + sx_[k] * vx + sy_[k] * vy + sz_[k] * vz;
      const float r2 = r * r;
      cost += std::min(r2, t2);
      if (inliers && r2 < t2) inliers->add(sx_[k], sy_[k], sz_[k], sv_[k]);
    }
    return cost;
  };

  bool found = false;
  float bestCost = 0;
  std::size_t bestInliers = 0;
  int needed = settings_.maxIterations;
  Eigen::Matrix3d inverse;
  for (int iteration = 0; iteration < std::min(needed, settings_.maxIterations); ++iteration)
  {
    const uint32_t a = random(static_cast<uint32_t>(m));
    uint32_t b = random(static_cast<uint32_t>(m)), c = random(static_cast<uint32_t>(m));
    if (a == b || a == c || b == c) continue;
    Sums set;
    for (const uint32_t k : {a, b, c}) set.add(sx_[k], sy_[k], sz_[k], sv_[k]);
    Eigen::Vector3d vel;
    if (!solve(set, vertical, vel, inverse)) continue;
    float cost = score(vel, nullptr);
    if (found && cost >= bestCost) continue;

    // A new best set: least squares on its inliers, while that improves.
    for (int local = 0; local < 2; ++local)
    {
      Sums in;
      score(vel, &in);
      Eigen::Vector3d refined;
      if (in.count < 3 || !solve(in, vertical, refined, inverse)) break;
      const float refinedCost = score(refined, nullptr);
      if (refinedCost >= cost) break;
      vel = refined;
      cost = refinedCost;
    }
    Sums in;
    score(vel, &in);
    found = true;
    best = vel;
    bestCost = cost;
    bestInliers = in.count;
    const double w = static_cast<double>(bestInliers) / static_cast<double>(m);
    const double allGood = w * w * w;
    needed = allGood >= 1.0 ? kMinIterations
                            : std::max(kMinIterations, static_cast<int>(std::ceil(std::log(1.0 - kConfidence) /
                                                                                   std::log(1.0 - allGood))));
  }
  return found;
}

SensorVelocity SensorVelocityEstimator::standing(const DopplerPoints& points, std::vector<uint8_t>& stationary) const
{
  const std::size_t n = points.size();
  Sums zero;
  for (std::size_t i = 0; i < n; ++i)
  {
    if (!(std::fabs(points.v[i]) < settings_.standstillDoppler)) continue;
    stationary[i] = 1;
    zero.add(points.ux[i], points.uy[i], points.uz[i], points.v[i]);
  }
  SensorVelocity out;
  out.points = n;
  out.inliers = zero.count;
  out.spreadDeg = directionSpreadDeg(zero.matrix(), zero.count, false);
  const bool vertical = directionSpreadDeg(zero.matrix(), zero.count, true) >= settings_.minSpreadDeg;
  Eigen::Vector3d ignored;
  Eigen::Matrix3d inverse;
  if (out.spreadDeg < settings_.minSpreadDeg || !solve(zero, vertical, ignored, inverse))
  {
    out.status = Status::OneDirection;
    stationary.assign(n, 0);
    return out;
  }
  // Zero velocity; its uncertainty from how far the Doppler is from zero.
  const double sigma2 = std::max(zero.vv / static_cast<double>(zero.count), kMinSigma * kMinSigma);
  out.status = Status::Standing;
  out.vertical = vertical;
  out.covariance = sigma2 * inverse;
  if (!vertical) out.covariance(2, 2) = std::max(out.covariance(0, 0), out.covariance(1, 1));
  out.residualRms = std::sqrt(zero.vv / static_cast<double>(zero.count));
  return out;
}

}  // namespace radar_ego_motion
