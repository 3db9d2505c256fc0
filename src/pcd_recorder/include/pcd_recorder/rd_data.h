// One stitched radar point as it goes into a PCD file.
#pragma once

#include <cstdint>

struct RD_DATA
{
  float x;                // position after both calibration transforms, m
  float y;
  float z;
  float r_xoy;            // distance in the x-y plane, m
  float azimuth;          // atan(y / x), degrees
  float elevation;        // atan(z / x), degrees
  float v;                // radial velocity, m/s
  float snr;              // dB
  float power;            // dB
  uint32_t motion_state;  // 0 static, 1 dynamic
  uint32_t radarId;       // index 0 to 5 of the topic the frame came from
  double timestamp;       // header.stamp of the frame, s
};
