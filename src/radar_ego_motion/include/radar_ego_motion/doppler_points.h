// The points of one RadarTarget that take part in the ego-motion estimate:
// their direction from the radar in the vehicle frame "car" and their radial
// velocity, after the SNR, range, azimuth and elevation limits.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <Eigen/Core>

#include <radar_common/mounting_transform.h>
#include <radar_common/radar_calibration.h>
#include <radar_msgs/RadarTarget.h>

namespace radar_ego_motion
{

struct PointLimits
{
  float minSnr = 0.0f;            // dB
  float minRange = 0.5f;          // m
  float maxRange = 250.0f;        // m
  float maxAzimuthDeg = 90.0f;    // largest |azimuth|, degree
  float maxElevationDeg = 45.0f;  // largest |elevation|, degree
};

// The driver's ego transform (parameters ego_x ... ego_roll), angles in radians.
struct EgoTransform
{
  float x = 0, y = 0, z = 0;
  float yaw = 0, pitch = 0, roll = 0;
};

// Where a radar's published points come from. The driver moved them by its
// ego transform; the calibration moves them on into "car", as the point
// viewer does. Velocity, azimuth and elevation stay in the radar's own frame.
class RadarGeometry
{
public:
  // A radar without a mounting: its points cannot be used.
  RadarGeometry();
  RadarGeometry(const RadarCalibConfig_& calibration, const EgoTransform& ego);

  bool known() const { return known_; }
  // The radar's origin in "car", m.
  const Eigen::Vector3d& position() const { return position_; }
  // A published point into "car" (the identity for an unknown mounting).
  void toCar(float& x, float& y, float& z) const { calibration_.apply(x, y, z); }

  // The radar's origin among the published points (the ego translation),
  // and the rotation of an offset from there into "car" axes.
  const Eigen::Vector3f& origin() const { return origin_; }
  const Eigen::Matrix3f& rotation() const { return rotation_; }

  // Azimuth and elevation (degree) of published point (x, y, z) in the
  // radar's frame, for messages that do not carry them.
  void angles(float x, float y, float z, float& azimuthDeg, float& elevationDeg) const;

private:
  bool known_ = false;
  Eigen::Vector3f origin_ = Eigen::Vector3f::Zero();
  Eigen::Matrix3f rotation_ = Eigen::Matrix3f::Identity();
  radar_common::MountingTransform calibration_, egoRotation_;
  Eigen::Vector3d position_ = Eigen::Vector3d::Zero();
};

// The used points of a frame, column by column.
struct DopplerPoints
{
  std::vector<float> ux, uy, uz;  // unit direction from the radar, "car" axes
  std::vector<float> v;           // radial velocity, m/s, positive receding
  std::vector<float> range;       // m
  std::vector<uint32_t> index;    // position of the point in the message
  std::size_t total = 0;          // points in the message
  std::size_t notFinite = 0;      // dropped: a NaN or infinite value
  std::size_t outsideLimits = 0;  // dropped: SNR, range, azimuth or elevation

  std::size_t size() const { return v.size(); }
  void clear();
  // Room for n points, keeping the first ones; then set(k, ...) for k < n
  // and shrink(used).
  void reserve(std::size_t n);
  void set(std::size_t k, float dx, float dy, float dz, float radial, float distance, uint32_t at)
  {
    ux[k] = dx;
    uy[k] = dy;
    uz[k] = dz;
    v[k] = radial;
    range[k] = distance;
    index[k] = at;
  }
  void shrink(std::size_t used);
};

// Sums over a set of points (the stationary ones of a frame): the normal
// equations of v = -u . V, enough for least squares of the radar's or the
// vehicle's velocity.
struct DopplerSums
{
  Eigen::Matrix3d uu = Eigen::Matrix3d::Zero();  // sum of u u^T
  Eigen::Vector3d uv = Eigen::Vector3d::Zero();  // sum of u v
  double vv = 0;
  std::size_t rows = 0;

  void add(double ux, double uy, double uz, double v)
  {
    const Eigen::Vector3d u(ux, uy, uz);
    uu.noalias() += u * u.transpose();
    uv += u * v;
    vv += v * v;
    ++rows;
  }

  void remove(double ux, double uy, double uz, double v)
  {
    const Eigen::Vector3d u(ux, uy, uz);
    uu.noalias() -= u * u.transpose();
    uv -= u * v;
    vv -= v * v;
    --rows;
  }
};

// Points a message holds in each of x, y, z and v (targetNum at most).
std::size_t pointCount(const radar_msgs::RadarTarget& msg);

// Clears `out` and fills it from `msg`. SNR, azimuth and elevation come from
// the message when it holds them for every point, else SNR is not tested and
// the angles are computed from the position.
void selectPoints(const radar_msgs::RadarTarget& msg, const RadarGeometry& geometry, const PointLimits& limits,
                  DopplerPoints& out);

}  // namespace radar_ego_motion
