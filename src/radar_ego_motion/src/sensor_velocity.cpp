#include "radar_ego_motion/sensor_velocity.h"

#include <algorithm>
#include <cmath>

#include <Eigen/Eigenvalues>
#include <Eigen/LU>

namespace radar_ego_motion
{

// Sums of the normal equations of v = -u . V over a set of points.
struct SensorVelocityEstimator::Sums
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

  // Adds points given by sums around `velocity`: m = sum u u^T, ur = sum u r
  // and rr = sum r^2 for the residuals r = v + u . velocity, which stay small
  // and so sum up exactly enough in single precision.
  void addAround(const Eigen::Vector3d& velocity, const Eigen::Matrix3d& m, const Eigen::Vector3d& ur, double rr,
                 std::size_t n)
  {
    xx += m(0, 0);
    xy += m(0, 1);
    xz += m(0, 2);
    yy += m(1, 1);
    yz += m(1, 2);
    zz += m(2, 2);
    const Eigen::Vector3d uv = ur - m * velocity;  // sum u v
    rx -= uv.x();
    ry -= uv.y();
    rz -= uv.z();
    vv += rr - 2.0 * velocity.dot(ur) + velocity.dot(m * velocity);
    count += n;
  }

  void remove(double ux, double uy, double uz, double v)
  {
    xx -= ux * ux;
    xy -= ux * uy;
    xz -= ux * uz;
    yy -= uy * uy;
    yz -= uy * uz;
    zz -= uz * uz;
    rx += ux * v;
    ry += uy * v;
    rz += uz * v;
    vv -= v * v;
    --count;
  }

  Eigen::Matrix3d matrix() const
  {
    Eigen::Matrix3d m;
    m << xx, xy, xz, xy, yy, yz, xz, yz, zz;
    return m;
  }
  Eigen::Vector3d rhs() const { return Eigen::Vector3d(rx, ry, rz); }

  DopplerSums dopplerSums() const
  {
    DopplerSums d;
    d.uu = matrix();
    d.uv = -rhs();
    d.vv = vv;
    d.rows = count;
    return d;
  }
};

using Sums = SensorVelocityEstimator::Sums;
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
// Ground patches: a patch of at least kPatchMinPoints inliers whose mean
// residual lies beyond kPatchSigmas of its standard error is on a moving
// object. The grid spans kGridCells patches a side around the radar.
constexpr double kPatchMinPoints = 3;
constexpr double kPatchSigmas = 3.0;
constexpr int kGridCells = 128;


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

  rng_ = 0x9E3779B97F4A7C15ull ^ (static_cast<uint64_t>(n) << 17);
  drawSample(points);
  const std::size_t m = sv_.size();
  Sums sample;
  for (std::size_t k = 0; k < m; ++k) sample.add(sx_[k], sy_[k], sz_[k], 0.0);
  out.spreadDeg = directionSpreadDeg(sample.matrix(), m, false);
  if (out.spreadDeg < settings_.minSpreadDeg)
  {
    out.status = Status::OneDirection;
    return out;
  }
  const float still = static_cast<float>(settings_.standstillDoppler);
  std::size_t nearZero = 0;
  for (std::size_t i = 0; i < n; ++i) nearZero += std::fabs(points.v[i]) < still ? 1 : 0;
  if (static_cast<double>(nearZero) >= settings_.standstillRatio * static_cast<double>(n))
    return standing(points, stationary);

  Eigen::Vector3d velocity;
  if (!bestHypothesis(directionSpreadDeg(sample.matrix(), m, true) >= kSampleVerticalSpreadDeg, velocity))
  {
    out.status = Status::OneDirection;
    return out;
  }

  // On the sample: inliers of the current velocity, least squares on them,
  // again; the threshold follows the inliers' spread.
  double t = settings_.inlierThreshold, sigma = settings_.inlierThreshold / kThresholdSigmas;
  Eigen::Matrix3d inverse;
  for (int round = 0; round < kRefinements; ++round)
  {
    Sums in;
    const float vx = static_cast<float>(velocity.x()), vy = static_cast<float>(velocity.y()),
                vz = static_cast<float>(velocity.z()), limit = static_cast<float>(t);
    for (std::size_t k = 0; k < m; ++k)
      if (std::fabs(sv_[k] + sx_[k] * vx + sy_[k] * vy + sz_[k] * vz) < limit) in.add(sx_[k], sy_[k], sz_[k], sv_[k]);
    Eigen::Vector3d refined;
    if (in.count < 4 || !solve(in, directionSpreadDeg(in.matrix(), in.count, true) >= settings_.minSpreadDeg, refined,
                               inverse))
      break;
    velocity = refined;
    sigma = std::sqrt(residualSum(in, velocity) / static_cast<double>(in.count - 3));
    t = std::min(settings_.inlierThreshold, std::max(kMinThreshold, kThresholdSigmas * sigma));
  }

  // Every point against that velocity.
  Sums in;
  classify(points, velocity, static_cast<float>(t), stationary, in);
  if (settings_.clusterSize > 0.0) dropMovingPatches(points, std::max(sigma, kMinSigma), stationary, in);

  out.inliers = in.count;
  out.spreadDeg = directionSpreadDeg(in.matrix(), in.count, false);
  const bool vertical = directionSpreadDeg(in.matrix(), in.count, true) >= settings_.minSpreadDeg;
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
  out.sums = in.dopplerSums();
  return out;
}

void SensorVelocityEstimator::drawSample(const DopplerPoints& points)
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
}

bool SensorVelocityEstimator::bestHypothesis(bool vertical, Eigen::Vector3d& best)
{
  const std::size_t m = sv_.size();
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
    // Sets needed for one of only inliers with the wanted confidence.
    const double w = static_cast<double>(in.count) / static_cast<double>(m);
    const double allGood = w * w * w;
    if (allGood >= 1.0)
      needed = kMinIterations;
    else if (allGood > 0.0)
      needed = static_cast<int>(std::min<double>(
          settings_.maxIterations,
          std::max<double>(kMinIterations, std::ceil(std::log(1.0 - kConfidence) / std::log(1.0 - allGood)))));
  }
  return found;
}

void SensorVelocityEstimator::classify(const DopplerPoints& p, const Eigen::Vector3d& velocity, float limit,
                                       std::vector<uint8_t>& stationary, Sums& inliers)
{
  const std::size_t n = p.size();
  const float vx = static_cast<float>(velocity.x()), vy = static_cast<float>(velocity.y()),
              vz = static_cast<float>(velocity.z());
  const bool patches = settings_.clusterSize > 0.0;
  const float inverseSize = patches ? static_cast<float>(1.0 / settings_.clusterSize) : 0.0f;
  const float half = static_cast<float>(kGridCells / 2), cells = static_cast<float>(kGridCells);
  if (patches && grid_.empty()) grid_.assign(static_cast<std::size_t>(kGridCells) * kGridCells, Patch());
  pointPatch_.resize(n);
  touched_.clear();

  // Blocks summed in single precision, then added up in double.
  constexpr std::size_t kBlock = 64;
  for (std::size_t start = 0; start < n; start += kBlock)
  {
    const std::size_t end = std::min(n, start + kBlock);
    float xx = 0, xy = 0, xz = 0, yy = 0, yz = 0, zz = 0, xr = 0, yr = 0, zr = 0, rr = 0, count = 0;
    for (std::size_t i = start; i < end; ++i)
    {
      const float ux = p.ux[i], uy = p.uy[i], uz = p.uz[i];
      const float r = p.v[i] + ux * vx + uy * vy + uz * vz;
      const float w = std::fabs(r) < limit ? 1.0f : 0.0f;
      stationary[i] = static_cast<uint8_t>(w);
      const float wx = w * ux, wy = w * uy, wz = w * uz, wr = w * r;
      xx += wx * ux;
      xy += wx * uy;
      xz += wx * uz;
      yy += wy * uy;
      yz += wy * uz;
      zz += wz * uz;
      xr += wx * r;
      yr += wy * r;
      zr += wz * r;
      rr += wr * r;
      count += w;
    }
    Eigen::Matrix3d m;
    m << xx, xy, xz, xy, yy, yz, xz, yz, zz;
    inliers.addAround(velocity, m, Eigen::Vector3d(xr, yr, zr), rr, static_cast<std::size_t>(count));
    if (!patches) continue;

    // The inliers' ground patches: residual count and sum.
    for (std::size_t i = start; i < end; ++i)
    {
      pointPatch_[i] = -1;
      if (!stationary[i]) continue;
      // Shifted to positive values, where truncation is the floor.
      const float gx = p.ux[i] * p.range[i] * inverseSize + half;
      const float gy = p.uy[i] * p.range[i] * inverseSize + half;
      if (!(gx >= 0.0f && gy >= 0.0f && gx < cells && gy < cells)) continue;
      const int32_t cell = static_cast<int32_t>(gy) * kGridCells + static_cast<int32_t>(gx);
      pointPatch_[i] = cell;
      Patch& patch = grid_[static_cast<std::size_t>(cell)];
      if (patch.count++ == 0) touched_.push_back(cell);
      patch.sum += p.v[i] + p.ux[i] * vx + p.uy[i] * vy + p.uz[i] * vz;
    }
  }
}

void SensorVelocityEstimator::dropMovingPatches(const DopplerPoints& points, double sigma,
                                                std::vector<uint8_t>& stationary, Sums& inliers)
{
  // A patch whose mean residual is off zero by more than its noise allows
  // lies on a moving object; its count is set to zero to mark it.
  bool any = false;
  for (const int32_t cell : touched_)
  {
    Patch& patch = grid_[static_cast<std::size_t>(cell)];
    const double count = patch.count;
    const bool moving =
        count >= kPatchMinPoints && std::fabs(patch.sum) / count > kPatchSigmas * sigma / std::sqrt(count);
    patch.count = moving ? 0 : 1;
    any = any || moving;
  }
  if (any)
    for (std::size_t i = 0; i < points.size(); ++i)
      if (pointPatch_[i] >= 0 && grid_[static_cast<std::size_t>(pointPatch_[i])].count == 0 && stationary[i])
      {
        stationary[i] = 0;
        inliers.remove(points.ux[i], points.uy[i], points.uz[i], points.v[i]);
      }
  for (const int32_t cell : touched_) grid_[static_cast<std::size_t>(cell)] = Patch();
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
  out.sums = zero.dopplerSums();
  return out;
}

}  // namespace radar_ego_motion
