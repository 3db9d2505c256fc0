#include "radar_ego_motion/doppler_points.h"

#include <algorithm>
#include <cmath>

#include "lanes.h"

namespace radar_ego_motion
{
namespace
{
constexpr float kRadToDeg = 57.29578f;

radar_common::MountingTransform identity() { return radar_common::MountingTransform(0, 0, 0, 0, 0, 0); }

bool finite(const RadarCalibConfig_& c)
{
  return std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z) && std::isfinite(c.yaw) &&
         std::isfinite(c.pitch) && std::isfinite(c.roll);
}
}  // namespace

RadarGeometry::RadarGeometry() : calibration_(identity()), egoRotation_(identity()) {}

RadarGeometry::RadarGeometry(const RadarCalibConfig_& c, const EgoTransform& ego)
  : known_(c.valid && finite(c)),
    origin_(ego.x, ego.y, ego.z),
    calibration_(c.x, c.y, c.z, c.yaw, c.pitch, c.roll),
    egoRotation_(0, 0, 0, ego.yaw, ego.pitch, ego.roll)
{
  if (!known_)
  {
    *this = RadarGeometry();
    return;
  }
  // The ego transform puts the radar's origin at its translation.
  float x = ego.x, y = ego.y, z = ego.z;
  calibration_.apply(x, y, z);
  position_ = Eigen::Vector3d(x, y, z);
  // The calibration's rotation as a matrix: its columns are where it takes
  // the axes, and each product rounds as in the transform itself.
  const radar_common::MountingTransform rotation(0, 0, 0, c.yaw, c.pitch, c.roll);
  for (int axis = 0; axis < 3; ++axis)
  {
    Eigen::Vector3f column = Eigen::Vector3f::Unit(axis);
    rotation.apply(column.x(), column.y(), column.z());
    rotation_.col(axis) = column;
  }
}

void RadarGeometry::angles(float x, float y, float z, float& azimuthDeg, float& elevationDeg) const
{
  float dx = x - origin_.x(), dy = y - origin_.y(), dz = z - origin_.z();
  egoRotation_.applyInverse(dx, dy, dz);
  azimuthDeg = std::atan2(dy, dx) * kRadToDeg;
  elevationDeg = std::atan2(dz, std::sqrt(dx * dx + dy * dy)) * kRadToDeg;
}

void DopplerPoints::clear()
{
  shrink(0);
  total = notFinite = outsideLimits = 0;
}

void DopplerPoints::reserve(std::size_t n)
{
  ux.resize(n);
  uy.resize(n);
  uz.resize(n);
  v.resize(n);
  range.resize(n);
  index.resize(n);
}

void DopplerPoints::shrink(std::size_t used)
{
  reserve(used);
}

std::size_t pointCount(const radar_msgs::RadarTarget& msg)
{
  return std::min({static_cast<std::size_t>(msg.targetNum), msg.x.size(), msg.y.size(), msg.z.size(), msg.v.size()});
}

void selectPoints(const radar_msgs::RadarTarget& msg, const RadarGeometry& geometry, const PointLimits& limits,
                  DopplerPoints& out)
{
  const std::size_t n = pointCount(msg);
  // Sized from the last frame's points on: only new room is cleared.
  out.reserve(n);
  out.total = n;

  const bool haveSnr = msg.snr.size() >= n;
  const float* azimuth = msg.azimuth.data();
  const float* elevation = msg.elevation.data();
  std::vector<float> computedAzimuth, computedElevation;
  if (msg.azimuth.size() < n || msg.elevation.size() < n)
  {
    computedAzimuth.resize(n);
    computedElevation.resize(n);
    for (std::size_t i = 0; i < n; ++i)
      geometry.angles(msg.x[i], msg.y[i], msg.z[i], computedAzimuth[i], computedElevation[i]);
    azimuth = computedAzimuth.data();
    elevation = computedElevation.data();
  }

  const Eigen::Vector3f& origin = geometry.origin();
  const Eigen::Matrix3f& r = geometry.rotation();
  std::size_t used = 0, notFinite = 0;
  for (std::size_t i = 0; i < n; i += kLanes)
  {
    const Lanes x = load(msg.x.data(), i, n, 0), y = load(msg.y.data(), i, n, 0), z = load(msg.z.data(), i, n, 0);
    const Lanes v = load(msg.v.data(), i, n, 0);
    const Lanes snr = haveSnr ? load(msg.snr.data(), i, n, 0) : lanesOf(limits.minSnr);
    const Lanes az = load(azimuth, i, n, 0), el = load(elevation, i, n, 0);
    // x * 0 is 0 for a finite x, NaN for an infinite or NaN one.
    const LaneMask finite = (x * 0 + y * 0 + z * 0 + v * 0 + snr * 0 + az * 0 + el * 0) == 0;

    const Lanes dx = x - origin.x(), dy = y - origin.y(), dz = z - origin.z();
    const Lanes squared = dx * dx + dy * dy + dz * dz;
    Lanes range;
    for (std::size_t j = 0; j < kLanes; ++j) range[j] = std::sqrt(squared[j]);
    const Lanes inverse = 1.0f / range;
    const Lanes ux = (r(0, 0) * dx + r(0, 1) * dy + r(0, 2) * dz) * inverse;
    const Lanes uy = (r(1, 0) * dx + r(1, 1) * dy + r(1, 2) * dz) * inverse;
    const Lanes uz = (r(2, 0) * dx + r(2, 1) * dy + r(2, 2) * dz) * inverse;
    const LaneMask keep = finite & (range >= limits.minRange) & (range <= limits.maxRange) & (range > 0.0f) &
                          (snr >= limits.minSnr) & (abs(az) <= limits.maxAzimuthDeg) &
                          (abs(el) <= limits.maxElevationDeg);

    // Every point is written at the next free place, which moves on only
    // for a point that is used: no branch on the data.
    for (std::size_t j = 0; j < kLanes && i + j < n; ++j)
    {
      out.set(used, ux[j], uy[j], uz[j], v[j], range[j], static_cast<uint32_t>(i + j));
      used += keep[j] ? 1 : 0;
      notFinite += finite[j] ? 0 : 1;
    }
  }
  out.notFinite = notFinite;
  out.outsideLimits = n - used - notFinite;
  out.shrink(used);
}

}  // namespace radar_ego_motion
