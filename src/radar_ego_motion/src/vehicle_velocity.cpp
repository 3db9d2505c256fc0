/*
 * Estimates the vehicle's velocity and yaw rate by least squares from the Doppler radial
 * velocities of stationary points. Each point adds one row a, with a·x = v, to the normal-equation
 * sums ata, atb and btb. Rows come either directly through MotionEquations::add or from per-radar
 * DopplerSums moved to a mounting position by motionEquations, and += merges the sums of several
 * radars. solveVehicleVelocity checks how widely the look directions spread and chooses which of
 * the four unknowns to solve, pinning the rest to zero. It inverts the reduced system through an
 * eigen-decomposition and scales the inverse by the residual variance to get the covariance. The
 * last two functions carry the solved motion over to the velocity and covariance at a point on the
 * vehicle.
 */
#include "radar_ego_motion/vehicle_velocity.h"

#include <algorithm>
#include <cmath>

#include <Eigen/Eigenvalues>

#include "radar_ego_motion/sensor_velocity.h"

namespace radar_ego_motion
{
namespace
{

// Floor on the residual standard deviation, so that a noise-free fit still gets a nonzero
// covariance.
constexpr double kMinSigma = 0.005;  // m/s, the radar's Doppler step is 0.01 m/s
// Smallest eigenvalue, relative, of the scaled normal matrix for which the
// unknowns count as determined.
constexpr double kObservable = 1e-7;

// The normal equations with the unknowns not in `use` replaced by x = 0.
struct Reduced
{
  Eigen::Matrix4d matrix;
  Eigen::Vector4d rhs;
};

Reduced reduce(const MotionEquations& e, const std::array<bool, 4>& use)
{
  // The function starts from the full normal equations. Each unused unknown gets an identity row
  // and column and a zero right-hand side, so the system stays invertible and solves that unknown
  // to exactly 0.
  Reduced r{e.ata, e.atb};
  for (int i = 0; i < 4; ++i)
  {
    if (use[i]) continue;
    r.matrix.row(i).setZero();
    r.matrix.col(i).setZero();
    r.matrix(i, i) = 1.0;
    r.rhs(i) = 0.0;
  }
  return r;
}

// Whether the unknowns in `use` are determined; their inverse if so.
bool invert(const Reduced& r, const std::array<bool, 4>& use, Eigen::Matrix4d& inverse)
{
  Eigen::Vector4d scale;
  for (int i = 0; i < 4; ++i)
  {
    // A zero diagonal means no row touches that unknown; the negated comparison also rejects NaN.
    if (!(r.matrix(i, i) > 0.0)) return false;
    // Scaling to a unit diagonal lets the eigenvalue ratio compare unknowns in m/s and rad/s on an
    // equal footing.
    scale(i) = 1.0 / std::sqrt(r.matrix(i, i));
  }
  const Eigen::Matrix4d scaled = scale.asDiagonal() * r.matrix * scale.asDiagonal();
  const Eigen::SelfAdjointEigenSolver<Eigen::Matrix4d> eigen(scaled);
  const Eigen::Vector4d values = eigen.eigenvalues();
  // The self-adjoint solver sorts eigenvalues in ascending order, so this tests the smallest
  // against the largest; a ratio at or below kObservable counts as not determined.
  if (!(values(0) > kObservable * values(3))) return false;
  // S V diag(1/λ) Vᵀ S undoes the scaling and gives the inverse of the unscaled matrix.
  inverse = scale.asDiagonal() * eigen.eigenvectors() * values.cwiseInverse().asDiagonal() *
            eigen.eigenvectors().transpose() * scale.asDiagonal();
  // Without this, the identity placeholders would leave 1 on the diagonal of each pinned unknown.
  for (int i = 0; i < 4; ++i)
    if (!use[i])
    {
      inverse.row(i).setZero();
      inverse.col(i).setZero();
    }
  return inverse.allFinite();
}

double residualSum(const MotionEquations& e, const Eigen::Vector4d& x)
{
  // This is |Ax - b|² expanded as bᵀb - 2xᵀAᵀb + xᵀAᵀAx; it is clamped at 0 because rounding can
  // push it slightly negative.
  return std::max(0.0, e.btb - 2.0 * x.dot(e.atb) + x.dot(e.ata * x));
}

}  // namespace

void MotionEquations::add(const Eigen::Vector3d& p, double ux, double uy, double uz, double v)
{
  // Doppler model: v = -u·(velocity at p), where the velocity at p is (vx - ω py, vy + ω px, vz);
  // this gives the fourth entry -(uy px - ux py).
  const Eigen::Vector4d a(-ux, -uy, -uz, -(uy * p.x() - ux * p.y()));
  ata.noalias() += a * a.transpose();
  atb += a * v;
  btb += v * v;
  ++rows;
  const Eigen::Vector3d u(ux, uy, uz);
  // directions sums u uᵀ for the spread checks in solveVehicleVelocity.
  directions.noalias() += u * u.transpose();
}

MotionEquations& MotionEquations::operator+=(const MotionEquations& o)
{
  ata += o.ata;
  atb += o.atb;
  btb += o.btb;
  rows += o.rows;
  directions += o.directions;
  return *this;
}

DopplerSums dopplerSums(const DopplerPoints& points, const std::vector<uint8_t>& stationary)
{
  DopplerSums s;
  // The loop stops at the shorter of the two lengths, and only points flagged nonzero contribute.
  for (std::size_t i = 0; i < points.size() && i < stationary.size(); ++i)
    if (stationary[i]) s.add(points.ux[i], points.uy[i], points.uz[i], points.v[i]);
  return s;
}

// These are the same rows as in add, with a = -M u, so AᵀA = M(Σ u uᵀ)Mᵀ and Aᵀb = -M Σ u v. One
// radar's sums can thus be moved to its mounting position without revisiting the points;
// position.z is not used.
MotionEquations motionEquations(const DopplerSums& s, const Eigen::Vector3d& position)
{
  // Row a = -(u, c . u) with c = (-py, px, 0): a = -M u for the 4x3 matrix M.
  Eigen::Matrix<double, 4, 3> m = Eigen::Matrix<double, 4, 3>::Zero();
  m.topLeftCorner<3, 3>().setIdentity();
  m(3, 0) = -position.y();
  m(3, 1) = position.x();
  MotionEquations e;
  e.ata = m * s.uu * m.transpose();
  e.atb = -(m * s.uv);
  e.btb = s.vv;
  e.rows = s.rows;
  e.directions = s.uu;
  return e;
}

Eigen::Matrix4d VehicleVelocity::estimatedCovariance() const
{
  Eigen::Matrix4d c = covariance;
  for (int i = 0; i < 4; ++i)
    if (!estimated[i])
    {
      c.row(i).setZero();
      c.col(i).setZero();
    }
  return c;
}

VehicleVelocity solveVehicleVelocity(const MotionEquations& e, std::size_t radars, const FusionSettings& s)
{
  VehicleVelocity out;
  out.radars = radars;
  out.points = e.rows;
  if (e.rows == 0 || radars == 0)
  {
    out.status = Status::NoEstimates;
    return out;
  }
  // If the look directions barely spread in the plane (last argument false), vx and vy cannot be
  // told apart.
  if (directionSpreadDeg(e.directions, e.rows, false) < s.minSpreadDeg)
  {
    out.status = Status::OneDirection;
    return out;
  }

  // vz is solved only when vertical is enabled and the directions also spread vertically; vy is
  // dropped when side slip is set to Zero.
  std::array<bool, 4> use{{true, s.sideSlip != SideSlip::Zero,
                           s.vertical && directionSpreadDeg(e.directions, e.rows, true) >= s.minSpreadDeg, true}};
  out.sideSlipAssumed = !use[kVy];
  Eigen::Matrix4d inverse;
  bool determined = invert(reduce(e, use), use, inverse);
  // In Auto mode a failed solve is retried once with vy pinned to zero.
  if (!determined && s.sideSlip == SideSlip::Auto)
  {
    use[kVy] = false;
    out.sideSlipAssumed = true;
    determined = invert(reduce(e, use), use, inverse);
  }
  if (!determined)
  {
    out.status = Status::NotObservable;
    return out;
  }
  const std::size_t unknowns = static_cast<std::size_t>(std::count(use.begin(), use.end(), true));
  // At least one more row than there are unknowns is needed, so e.rows - unknowns below is at
  // least 1. For example, three unknowns need max(minPoints, 4) rows.
  if (e.rows < std::max(s.minPoints, unknowns + 1))
  {
    out.status = Status::TooFewInliers;
    return out;
  }

  const Reduced r = reduce(e, use);
  out.motion = inverse * r.rhs;
  const double rss = residualSum(e, out.motion);
  // Residual variance per degree of freedom. For example, rss 0.5 over 103 rows with 3 unknowns
  // gives 0.005, which is above the floor of 2.5e-5.
  const double sigma2 = std::max(rss / static_cast<double>(e.rows - unknowns), kMinSigma * kMinSigma);
  out.covariance = sigma2 * inverse;
  for (int i = 0; i < 4; ++i)
    if (!use[i]) out.covariance(i, i) = kUnestimatedVariance;
  out.estimated = use;
  // This RMS divides by all rows, not by the degrees of freedom used for sigma2.
  out.residualRms = std::sqrt(rss / static_cast<double>(e.rows));
  out.status = out.motion.allFinite() ? Status::Ok : Status::NotObservable;
  return out;
}

double residualRms(const MotionEquations& e, const Eigen::Vector4d& motion)
{
  if (e.rows == 0) return 0.0;
  return std::sqrt(residualSum(e, motion) / static_cast<double>(e.rows));
}

Eigen::Vector2d pointVelocity(const Eigen::Vector4d& x, const Eigen::Vector3d& p)
{
  // Planar rigid-body velocity at p: (vx, vy) plus the yaw rate crossed with p.
  return Eigen::Vector2d(x(kVx) - x(kYawRate) * p.y(), x(kVy) + x(kYawRate) * p.x());
}

Eigen::Matrix2d pointVelocityCovariance(const Eigen::Matrix4d& c, const Eigen::Vector3d& p)
{
  // This is the Jacobian of pointVelocity with respect to (vx, vy, vz, yaw rate); the covariance
  // propagates as J C Jᵀ.
  Eigen::Matrix<double, 2, 4> j = Eigen::Matrix<double, 2, 4>::Zero();
  j(0, kVx) = 1.0;
  j(0, kYawRate) = -p.y();
  j(1, kVy) = 1.0;
  j(1, kYawRate) = p.x();
  return j * c * j.transpose();
}

}  // namespace radar_ego_motion
