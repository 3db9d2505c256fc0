// Point layouts of the PCD files the player reads, registered with PCL under
// the field names of the files. The byte layout is also that of each point in
// the published PointCloud2.
#pragma once

#include <cstddef>
#include <cstdint>

#include <pcl/point_types.h>
#include <pcl/register_point_struct.h>

// The recorder's file layout, 64 bytes per point.
struct EIGEN_ALIGN16 PointRd
{
  PCL_ADD_POINT4D;
  float r_xoy;
  float azimuth;
  float elevation;
  float v;
  std::uint32_t motion_state;
  float power;
  float snr;
  std::uint32_t radarId;
  double timestamp;
  PCL_MAKE_ALIGNED_OPERATOR_NEW
};

// A second layout for files of another origin, 32 bytes per point.
struct EIGEN_ALIGN16 PointFAW
{
  PCL_ADD_POINT4D;
  float intensity;
  float v;
  float id;
  PCL_MAKE_ALIGNED_OPERATOR_NEW
};

static_assert(sizeof(PointRd) == 64, "PointRd is 64 bytes per point");
static_assert(offsetof(PointRd, r_xoy) == 16 && offsetof(PointRd, motion_state) == 32 &&
                  offsetof(PointRd, radarId) == 44 && offsetof(PointRd, timestamp) == 48,
              "PointRd field offsets");
static_assert(sizeof(PointFAW) == 32, "PointFAW is 32 bytes per point");
static_assert(offsetof(PointFAW, intensity) == 16 && offsetof(PointFAW, id) == 24, "PointFAW field offsets");

POINT_CLOUD_REGISTER_POINT_STRUCT(PointRd,
                                  (float, x, x)
                                  (float, y, y)
                                  (float, z, z)
                                  (float, r_xoy, r_xoy)
                                  (float, azimuth, azimuth)
                                  (float, elevation, elevation)
                                  (float, v, v)
                                  (std::uint32_t, motion_state, motion_state)
                                  (float, power, power)
                                  (float, snr, snr)
                                  (std::uint32_t, radarId, radarId)
                                  (double, timestamp, timestamp))

POINT_CLOUD_REGISTER_POINT_STRUCT(PointFAW,
                                  (float, x, x)
                                  (float, y, y)
                                  (float, z, z)
                                  (float, intensity, intensity)
                                  (float, v, v)
                                  (float, id, id))
