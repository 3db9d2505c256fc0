/*
 * Applies a yaw, pitch and roll rotation and then a translation to one point, written out as the
 * expanded matrix product.
 */
#include "point_viewer/radar_transform.h"

#include <cmath>

void applyRadarTf(float& x, float& y, float& z, float dx, float dy, float dz, float yaw, float pitch,
                  float roll)
{
  const float cy = std::cos(yaw), sy = std::sin(yaw);
  const float cp = std::cos(pitch), sp = std::sin(pitch);
  const float cr = std::cos(roll), sr = std::sin(roll);
  // The copies are needed because each output row reads all three original coordinates.
  const float x0 = x, y0 = y, z0 = z;

  x = cy * cp * x0 - (cy * sp * sr + sy * cr) * y0 + (sy * sr - cy * sp * cr) * z0 + dx;
  y = sy * cp * x0 + (cy * cr - sy * sp * sr) * y0 - (sy * sp * cr + cy * sr) * z0 + dy;
  z = sp * x0 + cp * sr * y0 + cp * cr * z0 + dz;
}
