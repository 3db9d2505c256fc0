#include "radar_ego_motion/doppler_points.h"

#include <algorithm>
#include <cmath>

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

RadarGeometry::RadarGeometry()
  : calibration_(identity()), calibrationRotation_(identity()), egoRotation_(identity())
{
}

RadarGeometry::RadarGeometry(const RadarCalibConfig_& c, const EgoTransform& ego)
  : known_(c.valid && finite(c)),
    egoX_(ego.x),
    egoY_(ego.y),
    egoZ_(ego.z),
    calibration_(c.x, c.y, c.z, c.yaw, c.pitch, c.roll),
    calibrationRotation_(0, 0, 0, c.yaw, c.pitch, c.roll),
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
}

void RadarGeometry::angles(float x, float y, float z, float& azimuthDeg, float& elevationDeg) const
{
  float dx = x - egoX_, dy = y - egoY_, dz = z - egoZ_;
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
  out.clear();
  const std::size_t n = pointCount(msg);
  out.total = n;
  out.reserve(n);
  const bool haveSnr = msg.snr.size() >= n;
  const bool haveAngles = msg.azimuth.size() >= n && msg.elevation.size() >= n;

  // Every point is written at the next free place, which moves on only for
  // a point that is used: no branch on the data.
  std::size_t used = 0, notFinite = 0;
  for (std::size_t i = 0; i < n; ++i)
  {
    const float x = msg.x[i], y = msg.y[i], z = msg.z[i], v = msg.v[i];
    const float snr = haveSnr ? msg.snr[i] : limits.minSnr;
    float azimuth = 0, elevation = 0;
    if (haveAngles)
    {
      azimuth = msg.azimuth[i];
      elevation = msg.elevation[i];
    }
    const bool finite = std::isfinite(x) & std::isfinite(y) & std::isfinite(z) & std::isfinite(v) &
                        std::isfinite(snr) & std::isfinite(azimuth) & std::isfinite(elevation);
    if (!haveAngles && finite) geometry.angles(x, y, z, azimuth, elevation);
    float ux, uy, uz, range;
    geometry.direction(x, y, z, ux, uy, uz, range);
    const bool keep = finite & (range >= limits.minRange) & (range <= limits.maxRange) & (range > 0.0f) &
                      (snr >= limits.minSnr) & (std::fabs(azimuth) <= limits.maxAzimuthDeg) &
                      (std::fabs(elevation) <= limits.maxElevationDeg);
    out.set(used, ux, uy, uz, v, range, static_cast<uint32_t>(i));
    used += keep ? 1 : 0;
    notFinite += finite ? 0 : 1;
  }
  out.notFinite = notFinite;
  out.outsideLimits = n - used - notFinite;
  out.shrink(used);
}

}  // namespace radar_ego_motion
