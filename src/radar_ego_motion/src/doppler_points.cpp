#include "radar_ego_motion/doppler_points.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <radar_common/units.h>

#include "lanes.h"

namespace radar_ego_motion
{
namespace
{
constexpr float kRadToDeg = radar_common::kDegreesPerRadianF;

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

  // Local copies, which the stores into `out` cannot change. The limits
  // also hold infinite and NaN values out: those points need no test of
  // their own until they are counted.
  const float* const xs = msg.x.data();
  const float* const ys = msg.y.data();
  const float* const zs = msg.z.data();
  const float* const vs = msg.v.data();
  const float* const snrs = msg.snr.data();
  const Eigen::Vector3f origin = geometry.origin();
  const Eigen::Matrix3f r = geometry.rotation();
  constexpr float kLargest = std::numeric_limits<float>::max();
  const float minRange = limits.minRange, maxRange = std::min(limits.maxRange, kLargest);
  const float minSnr = limits.minSnr, maxAzimuth = std::min(limits.maxAzimuthDeg, kLargest),
              maxElevation = std::min(limits.maxElevationDeg, kLargest);

  // Four points at a time: the offset from the radar, its length (the
  // range), the offset turned into "car" axes over that length (the unit
  // direction), and whether the point is within every limit.
  std::size_t used = 0, notFinite = 0;
  forEachGroup(n, [&](const std::size_t i, const auto count) {
    const Lanes x = load(xs + i, count, 0), y = load(ys + i, count, 0), z = load(zs + i, count, 0);
    const Lanes v = load(vs + i, count, 0);
    const Lanes snr = haveSnr ? load(snrs + i, count, 0) : lanesOf(minSnr);
    const Lanes az = load(azimuth + i, count, 0), el = load(elevation + i, count, 0);
    const Lanes dx = x - origin.x(), dy = y - origin.y(), dz = z - origin.z();
    const Lanes squared = dx * dx + dy * dy + dz * dz;
    const Lanes range = {std::sqrt(squared[0]), std::sqrt(squared[1]), std::sqrt(squared[2]), std::sqrt(squared[3])};
    const Lanes inverse = 1.0f / range;
    const Lanes ux = (r(0, 0) * dx + r(0, 1) * dy + r(0, 2) * dz) * inverse;
    const Lanes uy = (r(1, 0) * dx + r(1, 1) * dy + r(1, 2) * dz) * inverse;
    const Lanes uz = (r(2, 0) * dx + r(2, 1) * dy + r(2, 2) * dz) * inverse;
    const LaneMask keep = (range >= minRange) & (range <= maxRange) & (range > 0.0f) & (abs(v) <= kLargest) &
                          (snr >= minSnr) & (abs(snr) <= kLargest) & (abs(az) <= maxAzimuth) &
                          (abs(el) <= maxElevation);

    if (count == kLanes && (keep[0] & keep[1] & keep[2] & keep[3]))
    {
      // All four used: stored as they are.
      store(&out.ux[used], ux);
      store(&out.uy[used], uy);
      store(&out.uz[used], uz);
      store(&out.v[used], v);
      store(&out.range[used], range);
      const uint32_t first = static_cast<uint32_t>(i);
      const LaneIndex index = {first, first + 1, first + 2, first + 3};
      std::memcpy(&out.index[used], &index, sizeof index);
      used += kLanes;
      return;
    }
    // Every point is written at the next free place, which moves on only
    // for a point that is used.
    for (std::size_t j = 0; j < count; ++j)
    {
      out.set(used, ux[j], uy[j], uz[j], v[j], range[j], static_cast<uint32_t>(i + j));
      used += keep[j] ? 1 : 0;
      notFinite += std::isfinite(x[j]) && std::isfinite(y[j]) && std::isfinite(z[j]) && std::isfinite(v[j]) &&
                           std::isfinite(snr[j]) && std::isfinite(az[j]) && std::isfinite(el[j])
                       ? 0
                       : 1;
    }
  });
  out.notFinite = notFinite;
  out.outsideLimits = n - used - notFinite;
  out.shrink(used);
}

}  // namespace radar_ego_motion
