/*
 * Maps a point back out of a mounted frame: it subtracts the offset (dx, dy, dz), then applies the
 * transposed yaw-pitch-roll rotation, with angles in radians.
 */
#include "pcd_recorder/reverse_transform.h"

#include <cmath>

void reverseRadarTf(float& x, float& y, float& z, float dx, float dy, float dz, float yaw, float pitch,
                    float roll)
{
  const float cy = std::cos(yaw), sy = std::sin(yaw);
  const float cp = std::cos(pitch), sp = std::sin(pitch);
  const float cr = std::cos(roll), sr = std::sin(roll);
  const float x0 = x - dx, y0 = y - dy, z0 = z - dz;

  // Rows of the transposed rotation are the columns of the forward one.
  x = cy * cp * x0 + sy * cp * y0 + sp * z0;
  y = -(cy * sp * sr + sy * cr) * x0 + (cy * cr - sy * sp * sr) * y0 + cp * sr * z0;
  z = (sy * sr - cy * sp * cr) * x0 - (sy * sp * cr + cy * sr) * y0 + cp * cr * z0;
}
