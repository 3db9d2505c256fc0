#include "radar_ego_motion/sensor_velocity.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <Eigen/Eigenvalues>
#include <Eigen/LU>

#include <radar_common/units.h>

#include "lanes.h"

namespace radar_ego_motion
{

// The columns of a set of points.
struct SensorVelocityEstimator::Columns
{
  const float *ux, *uy, *uz, *v;
  std::size_t n;
};

using Columns = SensorVelocityEstimator::Columns;
namespace
{

// Adds points given by sums around `velocity`: m = sum u u^T, ur = sum u r
// and rr = sum r^2 for the residuals r = v + u . velocity, which stay small
// and so sum up exactly enough in single precision.
void addAround(DopplerSums& to, const Eigen::Vector3d& velocity, const Eigen::Matrix3d& m, const Eigen::Vector3d& ur,
               double rr, std::size_t n)
{
  to.uu += m;
  to.uv += ur - m * velocity;
  to.vv += rr - 2.0 * velocity.dot(ur) + velocity.dot(m * velocity);
  to.rows += n;
}

constexpr double kRadToDeg = radar_common::kDegreesPerRadian;
// The radar reports Doppler in steps of 0.01 m/s: no fit is better than this.
constexpr double kMinSigma = 0.005;
// Chance wanted that one RANSAC set holds only stationary points.
constexpr double kConfidence = 0.999;
constexpr int kMinIterations = 10;
// Sets of three solve all three components only when the directions spread
// this much vertically; flatter, three points fix the vertical component so
// poorly that a good set would look bad, and a set fits the horizontal part.
constexpr double kSampleVerticalSpreadDeg = 8.0;
// The inlier threshold follows the noise: this many standard deviations of
// the residuals of the stationary points, at least kMinThreshold.
constexpr double kThresholdSigmas = 3.0;
constexpr double kMinThreshold = 0.03;  // m/s
// Residuals of normal noise cut at kThresholdSigmas standard deviations
// spread by this share of the standard deviation.
constexpr double kCutSpread = 0.98657;
// The median of the absolute residuals of normal noise in standard
// deviations (0.6724 once cut at kThresholdSigmas: near enough).
constexpr double kMedianAbsolute = 0.67449;
// Rounds at most of "inliers of the current velocity among all points, least
// squares on them, their noise"; they end once the inliers stay the same.
constexpr int kRefinements = 8;
// The estimate spreads by more than the inliers' residuals say: the cut
// and the patch test keep the points that fit best, and moving points whose
// Doppler falls within the noise go unnoticed. Its variance, measured on
// simulated frames with up to 40% moving points and noise up to 0.3 m/s,
// is this many times the least-squares one of the inliers.
constexpr double kSpreadBeyondResiduals = 1.2;
// The first noise may be at most this many times the width of the peak of
// residuals around the consensus, found in at most kPeakRounds rounds.
constexpr double kScaleAgreement = 2.0;
// Largest noise of the radial velocity an estimate comes with, m/s.
constexpr double kMaxNoise = 0.5;
constexpr int kPeakRounds = 30;
// Ground patches: a patch of at least kPatchMinPoints inliers whose mean
// residual lies beyond kPatchSigmas of its standard error is on a moving
// object. The grid spans kGridCells patches a side around the radar.
constexpr double kPatchMinPoints = 3;
constexpr double kPatchSigmas = 2.5;
constexpr int kGridCells = 128;
// Two entries after the grid's cells: the points that are no inliers, and
// the inliers in no patch.
constexpr int32_t kOutlier = kGridCells * kGridCells;
constexpr int32_t kNoPatch = kOutlier + 1;
constexpr std::size_t kGridEntries = static_cast<std::size_t>(kNoPatch) + 1;
// What an entry's count says once the patches are judged.
enum PatchMark : uint32_t
{
  kNotStationary = 0,
  kStationary = 1,
  kMovingPatch = 2
};
// A point no velocity fits, to fill up a group of four: no direction and a
// radial velocity far beyond any vehicle's.
constexpr float kNoFit = 1e6f;
// Groups of four summed in single precision before adding up in double.
constexpr std::size_t kBlockGroups = 32;
// Groups of four between looks at a RANSAC set's growing cost.
constexpr std::size_t kCostCheckGroups = 16;


// Least squares of the sums; without `vertical` the vertical component is 0
// and `inverse` has a zero last row and column.
bool solve(const DopplerSums& s, bool vertical, Eigen::Vector3d& velocity, Eigen::Matrix3d& inverse)
{
  inverse.setZero();
  if (vertical)
  {
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> eigen(s.uu);
    const Eigen::Vector3d values = eigen.eigenvalues();
    if (!(values(0) > 1e-12 * std::max(1.0, values(2)))) return false;
    inverse = eigen.eigenvectors() * values.cwiseInverse().asDiagonal() * eigen.eigenvectors().transpose();
  }
  else
  {
    const double xx = s.uu(0, 0), xy = s.uu(0, 1), yy = s.uu(1, 1);
    const double det = xx * yy - xy * xy;
    const double trace = xx + yy;
    if (!(det > 1e-12 * std::max(1.0, trace * trace))) return false;
    inverse(0, 0) = yy / det;
    inverse(1, 1) = xx / det;
    inverse(0, 1) = inverse(1, 0) = -xy / det;
  }
  velocity = -(inverse * s.uv);
  return velocity.allFinite();
}

// Sum of the squared residuals of the summed points at `velocity`.
double residualSum(const DopplerSums& s, const Eigen::Vector3d& velocity)
{
  return std::max(0.0, s.vv + 2.0 * velocity.dot(s.uv) + velocity.dot(s.uu * velocity));
}

Columns columns(const DopplerPoints& p) { return {p.ux.data(), p.uy.data(), p.uz.data(), p.v.data(), p.size()}; }

// Four points of a set from `i` on, `count` of them, a last shorter group
// filled up with kNoFit.
struct Group
{
  Lanes ux, uy, uz, v;

  template <typename Count>
  Group(const Columns& c, std::size_t i, Count count)
    : ux(load(c.ux + i, count, 0)), uy(load(c.uy + i, count, 0)), uz(load(c.uz + i, count, 0)),
      v(load(c.v + i, count, kNoFit))
  {
  }
  // Radial velocity left over at velocity (vx, vy, vz).
  Lanes residual(float vx, float vy, float vz) const { return v + ux * vx + uy * vy + uz * vz; }
};

// DopplerSums of the inliers of one velocity, around it, per lane in single
// precision (the residuals stay small), for a block of kBlockGroups groups.
struct LaneSums
{
  Lanes xx{}, xy{}, xz{}, yy{}, yz{}, zz{}, xr{}, yr{}, zr{}, rr{}, count{};
  std::size_t groups = 0;

  // `in` is 1 for an inlier, 0 for any other point; `r` the residuals.
  void add(const Group& g, const Lanes& r, const Lanes& in)
  {
    const Lanes wx = in * g.ux, wy = in * g.uy, wz = in * g.uz, wr = in * r;
    xx += wx * g.ux;
    xy += wx * g.uy;
    xz += wx * g.uz;
    yy += wy * g.uy;
    yz += wy * g.uz;
    zz += wz * g.uz;
    xr += wx * r;
    yr += wy * r;
    zr += wz * r;
    rr += wr * r;
    count += in;
    ++groups;
  }
};

// Adds up a block's sums around `velocity` in double. The block comes as a
// copy, so that the caller's sums can stay in registers.
void addBlock(DopplerSums& to, const Eigen::Vector3d& velocity, const LaneSums block)
{
  Eigen::Matrix3d m;
  const double xx = sum(block.xx), xy = sum(block.xy), xz = sum(block.xz), yy = sum(block.yy),
               yz = sum(block.yz), zz = sum(block.zz);
  m << xx, xy, xz, xy, yy, yz, xz, yz, zz;
  const Eigen::Vector3d ur(sum(block.xr), sum(block.yr), sum(block.zr));
  addAround(to, velocity, m, ur, sum(block.rr), static_cast<std::size_t>(sum(block.count)));
}

// The points whose residual at `velocity` is below `limit`, into `inliers`.
void addInliers(const Columns& c, const Eigen::Vector3d& velocity, float limit, DopplerSums& inliers)
{
  const float vx = static_cast<float>(velocity.x()), vy = static_cast<float>(velocity.y()),
              vz = static_cast<float>(velocity.z());
  LaneSums sums;
  forEachGroup(c.n, [&](const std::size_t i, const auto count) {
    const Group g(c, i, count);
    const Lanes r = g.residual(vx, vy, vz);
    sums.add(g, r, ones(abs(r) < limit));
    if (sums.groups == kBlockGroups)
    {
      addBlock(inliers, velocity, sums);
      sums = LaneSums();
    }
  });
  addBlock(inliers, velocity, sums);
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
  // The top 32 bits scaled to [0, below).
  return static_cast<uint32_t>(((r >> 32) * below) >> 32);
}

SensorVelocity SensorVelocityEstimator::estimate(const DopplerPoints& points, std::vector<uint8_t>& stationary)
{
  const std::size_t n = points.size();
  stationary.resize(n);
  if (n > 0) std::memset(stationary.data(), 0, n);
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
  const std::size_t m = sampleSize_;
  DopplerSums directions;
  for (std::size_t k = 0; k < m; ++k) directions.add(sx_[k], sy_[k], sz_[k], 0.0);
  out.spreadDeg = directionSpreadDeg(directions.uu, m, false);
  if (out.spreadDeg < settings_.minSpreadDeg)
  {
    out.status = Status::OneDirection;
    return out;
  }
  const float still = static_cast<float>(settings_.standstillDoppler);
  // Points near zero Doppler, counted per lane (the filling of the last
  // group is not).
  Lanes nearZero{};
  forEachGroup(n, [&](const std::size_t i, const auto count) {
    nearZero += ones(abs(load(points.v.data() + i, count, kNoFit)) < still);
  });
  if (static_cast<double>(sum(nearZero)) >= settings_.standstillRatio * static_cast<double>(n))
    return standing(points, stationary);

  Eigen::Vector3d velocity;
  if (!bestHypothesis(directionSpreadDeg(directions.uu, m, true) >= kSampleVerticalSpreadDeg, velocity))
  {
    out.status = Status::OneDirection;
    return out;
  }
  // The noise around that velocity, then rounds of: the inliers but those
  // in patches that move, least squares on them, their noise. On all points
  // when the sample holds them all.
  DopplerSums in;
  double sigma = firstNoise(velocity);
  if (m == n)
    sigma = refine(points, true, kRefinements, velocity, sigma, stationary, in);
  else
  {
    // The sample first; then all points: their inliers give the velocity by
    // least squares on the whole scan, against which the patches are judged
    // and the inliers taken.
    sigma = refine(sample_, true, kRefinements, velocity, sigma, sampleFlags_, in);
    DopplerSums all;
    addInliers(columns(points), velocity, static_cast<float>(std::max(kMinThreshold, kThresholdSigmas * sigma)), all);
    Eigen::Vector3d refined;
    Eigen::Matrix3d inverse;
    if (all.rows > 4 && solve(all, directionSpreadDeg(all.uu, all.rows, true) >= settings_.minSpreadDeg,
                               refined, inverse))
      velocity = refined;
    refine(points, false, 1, velocity, sigma, stationary, in);
  }

  out.inliers = in.rows;
  out.spreadDeg = directionSpreadDeg(in.uu, in.rows, false);
  const bool vertical = directionSpreadDeg(in.uu, in.rows, true) >= settings_.minSpreadDeg;
  // Noise wider than any radar's means the points agree on nothing: a
  // frame of moving points only, or of more moving points than stationary.
  const bool enough = in.rows >= settings_.minInliers &&
                      static_cast<double>(in.rows) >= settings_.minInlierRatio * static_cast<double>(n) &&
                      sigma <= kMaxNoise;
  Eigen::Matrix3d inverse;
  if (!enough || out.spreadDeg < settings_.minSpreadDeg || !solve(in, vertical, velocity, inverse))
  {
    out.status = enough ? Status::OneDirection : Status::TooFewInliers;
    stationary.assign(n, 0);
    return out;
  }

  const std::size_t unknowns = vertical ? 3 : 2;
  const double rss = residualSum(in, velocity);
  const double dof = static_cast<double>(in.rows > unknowns ? in.rows - unknowns : 1);
  const double sigma2 = std::max(rss / dof / (kCutSpread * kCutSpread), kMinSigma * kMinSigma);
  out.status = Status::Ok;
  out.vertical = vertical;
  out.velocity = velocity;
  out.covariance = kSpreadBeyondResiduals * sigma2 * inverse;
  if (!vertical) out.covariance(2, 2) = kUnestimatedVariance;
  out.residualRms = std::sqrt(rss / static_cast<double>(in.rows));
  out.sums = in;
  return out;
}

double SensorVelocityEstimator::stationaryNoise(const Eigen::Vector3d& velocity, const uint8_t* stationary)
{
  const Columns c = sample();
  const float vx = static_cast<float>(velocity.x()), vy = static_cast<float>(velocity.y()),
              vz = static_cast<float>(velocity.z());
  residuals_.clear();
  for (std::size_t k = 0; k < sampleSize_; ++k)
    if (stationary[k]) residuals_.push_back(std::fabs(c.v[k] + c.ux[k] * vx + c.uy[k] * vy + c.uz[k] * vz));
  if (residuals_.empty()) return kMinSigma;
  const auto middle = residuals_.begin() + static_cast<std::ptrdiff_t>(residuals_.size() / 2);
  std::nth_element(residuals_.begin(), middle, residuals_.end());
  return std::max(kMinSigma, static_cast<double>(*middle) / kMedianAbsolute);
}

double SensorVelocityEstimator::firstNoise(const Eigen::Vector3d& velocity)
{
  const Columns c = sample();
  const float vx = static_cast<float>(velocity.x()), vy = static_cast<float>(velocity.y()),
              vz = static_cast<float>(velocity.z());
  weighted_.clear();
  float total = 0.0f;
  for (std::size_t k = 0; k < sampleSize_; ++k)
  {
    weighted_.push_back({std::fabs(c.v[k] + c.ux[k] * vx + c.uy[k] * vy + c.uz[k] * vz), sw_[k]});
    total += sw_[k];
  }
  std::sort(weighted_.begin(), weighted_.end(),
            [](const std::pair<float, float>& a, const std::pair<float, float>& b) { return a.first < b.first; });

  // The residual at half the total weight.
  std::size_t k = 0;
  for (float below = weighted_[0].second; k + 1 < weighted_.size() && below < 0.5f * total;)
    below += weighted_[++k].second;
  const double median = std::max(kMinSigma, static_cast<double>(weighted_[k].first) / kMedianAbsolute);

  // The peak, from below: the spread of the residuals within
  // kThresholdSigmas of the noise so far gives the next noise. Below the
  // true noise this grows by nearly twice each round; at it, it stays. The
  // window starts with half the fewest stationary points an estimate needs.
  const std::size_t fewest = std::min(
      sampleSize_, std::max<std::size_t>(settings_.minInliers,
                                         static_cast<std::size_t>(std::ceil(0.5 * settings_.minInlierRatio *
                                                                            static_cast<double>(sampleSize_)))));
  double peak = std::max(kMinSigma, static_cast<double>(weighted_[fewest - 1].first) / kThresholdSigmas);
  for (int round = 0; round < kPeakRounds; ++round)
  {
    const float limit = static_cast<float>(kThresholdSigmas * peak);
    double sum = 0.0;
    std::size_t within = 0;
    for (; within < sampleSize_ && weighted_[within].first <= limit; ++within)
      sum += static_cast<double>(weighted_[within].first) * weighted_[within].first;
    if (within < fewest) break;
    const double next = std::max(kMinSigma, std::sqrt(sum / static_cast<double>(within)) / kCutSpread);
    const bool settled = std::fabs(next - peak) <= 0.01 * peak;
    peak = next;
    if (settled) break;
  }
  return std::min(median, kScaleAgreement * peak);
}

double SensorVelocityEstimator::refine(const DopplerPoints& points, bool followNoise, int rounds,
                                       Eigen::Vector3d& velocity, double sigma, std::vector<uint8_t>& stationary,
                                       DopplerSums& in)
{
  stationary.resize(points.size());
  // The noise follows the stationary points' residuals, but only shrinks:
  // points that creep in as the velocity moves towards them cannot widen
  // the threshold to let in more of their kind.
  std::size_t previous = 0;
  Eigen::Matrix3d inverse;
  for (int round = 0; round < rounds; ++round)
  {
    const double t = std::max(kMinThreshold, kThresholdSigmas * sigma);
    in = DopplerSums();
    classify(points, velocity, static_cast<float>(t), in);
    markStationary(points, sigma, stationary, in);
    const bool vertical = directionSpreadDeg(in.uu, in.rows, true) >= settings_.minSpreadDeg;
    Eigen::Vector3d refined;
    if (in.rows <= (vertical ? 4u : 3u) || !solve(in, vertical, refined, inverse)) break;
    if (in.rows == previous) break;
    previous = in.rows;
    velocity = refined;
    if (followNoise) sigma = std::min(sigma, stationaryNoise(velocity, stationary.data()));
  }
  return sigma;
}

void SensorVelocityEstimator::drawSample(const DopplerPoints& points)
{
  const std::size_t n = points.size();
  const std::size_t m = std::min(n, std::max<std::size_t>(settings_.scoreSample, 3));
  const std::size_t padded = (m + kLanes - 1) / kLanes * kLanes;
  sampleSize_ = m;
  sample_.reserve(m);
  sx_.resize(padded);
  sy_.resize(padded);
  sz_.resize(padded);
  sv_.resize(padded);
  for (std::size_t k = m; k < padded; ++k)
  {
    sx_[k] = sy_[k] = sz_[k] = 0.0f;
    sv_[k] = kNoFit;
  }
  for (std::size_t k = 0; k < m; ++k)
  {
    // All points when they are few, else a random draw of m of them.
    const std::size_t i = m == n ? k : random(static_cast<uint32_t>(n));
    sx_[k] = points.ux[i];
    sy_[k] = points.uy[i];
    sz_[k] = points.uz[i];
    sv_[k] = points.v[i];
    sample_.set(k, sx_[k], sy_[k], sz_[k], sv_[k], points.range[i], static_cast<uint32_t>(i));
  }
  sample_.shrink(m);
  weighSample();
}

void SensorVelocityEstimator::weighSample()
{
  // The sample points per ground patch, counted in the patch grid (which is
  // all zero between frames), then each point's weight, then the grid
  // cleared again. Without patches, or off the grid, a point weighs 1.
  sw_.assign(sx_.size(), 0.0f);
  const bool patches = settings_.clusterSize > 0.0;
  if (grid_.empty()) grid_.assign(kGridEntries, Patch());
  const double inverseSize = patches ? 1.0 / settings_.clusterSize : 0.0;
  sampleCell_.resize(sampleSize_);
  for (std::size_t k = 0; k < sampleSize_; ++k)
  {
    const float range = sample_.range[k];
    const double gx = sx_[k] * range * inverseSize + kGridCells / 2, gy = sy_[k] * range * inverseSize + kGridCells / 2;
    const bool inGrid = patches && gx >= 0 && gy >= 0 && gx < kGridCells && gy < kGridCells;
    sampleCell_[k] = inGrid ? static_cast<int32_t>(gy) * kGridCells + static_cast<int32_t>(gx) : kNoPatch;
    if (inGrid) ++grid_[static_cast<std::size_t>(sampleCell_[k])].count;
  }
  for (std::size_t k = 0; k < sampleSize_; ++k)
    sw_[k] = sampleCell_[k] == kNoPatch ? 1.0f : 1.0f / static_cast<float>(grid_[static_cast<std::size_t>(sampleCell_[k])].count);
  for (std::size_t k = 0; k < sampleSize_; ++k) grid_[static_cast<std::size_t>(sampleCell_[k])] = Patch();
}

Columns SensorVelocityEstimator::sample() const { return {sx_.data(), sy_.data(), sz_.data(), sv_.data(), sv_.size()}; }

float SensorVelocityEstimator::sampleCost(const Eigen::Vector3d& velocity, float bound) const
{
  // Truncated squared residuals (MSAC), each point weighted. The sum only
  // grows: once it reaches `bound` the rest cannot matter. The filling
  // points weigh nothing.
  const Columns c = sample();
  const float t = static_cast<float>(settings_.inlierThreshold);
  const float vx = static_cast<float>(velocity.x()), vy = static_cast<float>(velocity.y()),
              vz = static_cast<float>(velocity.z());
  const Lanes t2 = lanesOf(t * t);
  Lanes cost{};
  for (std::size_t i = 0; i < c.n; i += kLanes)
  {
    const Lanes r = Group(c, i, FullGroup()).residual(vx, vy, vz);
    cost += load(sw_.data() + i, FullGroup(), 0.0f) * min(r * r, t2);
    if ((i / kLanes) % kCostCheckGroups == kCostCheckGroups - 1 && sum(cost) >= bound) break;
  }
  return sum(cost);
}

bool SensorVelocityEstimator::bestHypothesis(bool vertical, Eigen::Vector3d& best)
{
  const std::size_t m = sampleSize_;
  const float t = static_cast<float>(settings_.inlierThreshold);
  constexpr float kAny = std::numeric_limits<float>::infinity();

  bool found = false;
  float bestCost = kAny;
  int needed = settings_.maxIterations;
  Eigen::Matrix3d inverse;
  for (int iteration = 0; iteration < std::min(needed, settings_.maxIterations); ++iteration)
  {
    const uint32_t a = random(static_cast<uint32_t>(m));
    uint32_t b = random(static_cast<uint32_t>(m)), c = random(static_cast<uint32_t>(m));
    if (a == b || a == c || b == c) continue;
    DopplerSums set;
    for (const uint32_t k : {a, b, c}) set.add(sx_[k], sy_[k], sz_[k], sv_[k]);
    Eigen::Vector3d vel;
    if (!solve(set, vertical, vel, inverse)) continue;
    float cost = sampleCost(vel, bestCost);
    if (found && cost >= bestCost) continue;

    // A new best set: least squares on its inliers, while that improves.
    DopplerSums in;
    addInliers(sample(), vel, t, in);
    for (int local = 0; local < 2; ++local)
    {
      Eigen::Vector3d refined;
      if (in.rows < 3 || !solve(in, vertical, refined, inverse)) break;
      const float refinedCost = sampleCost(refined, cost);
      if (refinedCost >= cost) break;
      vel = refined;
      cost = refinedCost;
      in = DopplerSums();
      addInliers(sample(), vel, t, in);
    }
    found = true;
    best = vel;
    bestCost = cost;
    // Sets needed for one of only inliers with the wanted confidence.
    const double w = static_cast<double>(in.rows) / static_cast<double>(m);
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
                                       DopplerSums& inliers)
{
  const Columns c = columns(p);
  const std::size_t n = c.n;
  const float vx = static_cast<float>(velocity.x()), vy = static_cast<float>(velocity.y()),
              vz = static_cast<float>(velocity.z());
  const bool patches = settings_.clusterSize > 0.0;
  const float inverseSize = patches ? static_cast<float>(1.0 / settings_.clusterSize) : 0.0f;
  const float half = static_cast<float>(kGridCells / 2), cells = static_cast<float>(kGridCells);
  if (grid_.empty()) grid_.assign(kGridEntries, Patch());
  const std::size_t padded = (n + kLanes - 1) / kLanes * kLanes;
  pointPatch_.resize(padded);
  // The entries in use, each listed once: with room for every point, each
  // point writes its entry at the next place, which moves on only for an
  // entry not yet in use.
  if (touched_.size() < padded) touched_.resize(padded);
  std::size_t touched = 0;

  LaneSums sums;
  forEachGroup(n, [&](const std::size_t i, const auto count) {
    const Group g(c, i, count);
    const Lanes r = g.residual(vx, vy, vz);
    const LaneMask inlier = abs(r) < limit;
    sums.add(g, r, ones(inlier));
    if (sums.groups == kBlockGroups)
    {
      addBlock(inliers, velocity, sums);
      sums = LaneSums();
    }

    // Each point's entry: the ground patch of an inlier in the grid around
    // the radar. Only coordinates within the grid are converted.
    const Lanes range = load(p.range.data() + i, count, 0);
    const Lanes gx = g.ux * range * inverseSize + half, gy = g.uy * range * inverseSize + half;
    const LaneMask inGrid =
        patches ? inlier & (gx >= 0) & (gy >= 0) & (gx < cells) & (gy < cells) : LaneMask{};
    const LaneMask cell = __builtin_convertvector(inGrid ? gy : 0, LaneMask) * kGridCells +
                          __builtin_convertvector(inGrid ? gx : 0, LaneMask);
    const LaneMask entry = inGrid ? cell : inlier ? lanesOf(kNoPatch) : lanesOf(kOutlier);
    std::memcpy(&pointPatch_[i], &entry, sizeof entry);
    if (!patches) return;

    // The residuals' count and sum per patch, lane by lane.
    const auto addToPatch = [&](const int j) {
      Patch& patch = grid_[static_cast<std::size_t>(entry[j])];
      touched_[touched] = entry[j];
      touched += patch.count == 0 ? 1 : 0;
      ++patch.count;
      patch.sum += r[j];
    };
    addToPatch(0);
    addToPatch(1);
    addToPatch(2);
    addToPatch(3);
  });
  addBlock(inliers, velocity, sums);
  touchedCount_ = touched;
}

void SensorVelocityEstimator::markStationary(const DopplerPoints& points, double sigma,
                                             std::vector<uint8_t>& stationary, DopplerSums& inliers)
{
  // A patch whose mean residual is off zero by more than its noise allows
  // lies on a moving object: |sum| / count > k sigma / sqrt(count), squared
  // and times count.
  const double limit2 = kPatchSigmas * kPatchSigmas * sigma * sigma;
  for (std::size_t k = 0; k < touchedCount_; ++k)
  {
    const int32_t cell = touched_[k];
    if (cell >= kOutlier) continue;
    Patch& patch = grid_[static_cast<std::size_t>(cell)];
    const double count = patch.count, sum = patch.sum;
    const bool moving = count >= kPatchMinPoints && sum * sum > limit2 * count;
    patch.count = moving ? kMovingPatch : kStationary;
  }
  grid_[kOutlier].count = kNotStationary;
  grid_[kNoPatch].count = kStationary;

  // kStationary is the one mark with the lowest bit set. Plain pointers: a
  // byte store could change any vector's bounds as far as the compiler knows.
  const std::size_t n = points.size();
  const int32_t* const entry = pointPatch_.data();
  const Patch* const grid = grid_.data();
  uint8_t* const flag = stationary.data();
  for (std::size_t i = 0; i < n; ++i)
  {
    const uint32_t mark = grid[entry[i]].count;
    flag[i] = static_cast<uint8_t>(mark & kStationary);
    if (mark == kMovingPatch) inliers.remove(points.ux[i], points.uy[i], points.uz[i], points.v[i]);
  }
  for (std::size_t k = 0; k < touchedCount_; ++k) grid_[static_cast<std::size_t>(touched_[k])] = Patch();
  grid_[kOutlier] = grid_[kNoPatch] = Patch();
}

SensorVelocity SensorVelocityEstimator::standing(const DopplerPoints& points, std::vector<uint8_t>& stationary) const
{
  const std::size_t n = points.size();
  DopplerSums zero;
  for (std::size_t i = 0; i < n; ++i)
  {
    if (!(std::fabs(points.v[i]) < settings_.standstillDoppler)) continue;
    stationary[i] = 1;
    zero.add(points.ux[i], points.uy[i], points.uz[i], points.v[i]);
  }
  SensorVelocity out;
  out.points = n;
  out.inliers = zero.rows;
  out.spreadDeg = directionSpreadDeg(zero.uu, zero.rows, false);
  const bool vertical = directionSpreadDeg(zero.uu, zero.rows, true) >= settings_.minSpreadDeg;
  Eigen::Vector3d ignored;
  Eigen::Matrix3d inverse;
  if (out.spreadDeg < settings_.minSpreadDeg || !solve(zero, vertical, ignored, inverse))
  {
    out.status = Status::OneDirection;
    stationary.assign(n, 0);
    return out;
  }
  // Zero velocity; its uncertainty from how far the Doppler is from zero.
  const double sigma2 = std::max(zero.vv / static_cast<double>(zero.rows), kMinSigma * kMinSigma);
  out.status = Status::Standing;
  out.vertical = vertical;
  out.covariance = sigma2 * inverse;
  if (!vertical) out.covariance(2, 2) = std::max(out.covariance(0, 0), out.covariance(1, 1));
  out.residualRms = std::sqrt(zero.vv / static_cast<double>(zero.rows));
  out.sums = zero;
  return out;
}

}  // namespace radar_ego_motion
