// Point type of the point viewer's clouds: position after calibration plus the
// radar's per-point measurements; 32 bytes per point.
#pragma once

#include <pcl/point_types.h>
#include <pcl/register_point_struct.h>

#include <cstdint>

struct EIGEN_ALIGN16 PointXYZVSPFM
{
  PCL_ADD_POINT4D;  // x, y, z and one alignment float
  float velocity;
  float snr;
  float power;
  uint16_t valid_flg;
  uint16_t motion_state;
  EIGEN_MAKE_ALIGNED_OPERATOR_NEW
};

POINT_CLOUD_REGISTER_POINT_STRUCT(PointXYZVSPFM,
                                  (float, x, x)(float, y, y)(float, z, z)(float, velocity, velocity)(
                                      float, snr, snr)(float, power, power)(uint16_t, valid_flg, valid_flg)(
                                      uint16_t, motion_state, motion_state))
