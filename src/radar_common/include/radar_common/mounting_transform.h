// Mounting transform of a radar into the vehicle frame: rotation
// Rz(yaw) * Ry(-pitch) * Rx(roll), then the translation. Angles in radians,
// all arithmetic in single precision.
#pragma once

#include <cmath>

#include "radar_common/units.h"

namespace radar_common
{

// Sines and cosines computed once, for applying one mounting to many points.
class MountingTransform
{
public:
  MountingTransform(float dx, float dy, float dz, float yaw, float pitch, float roll)
    : MountingTransform(dx, dy, dz, std::cos(yaw), std::sin(yaw), std::cos(pitch), std::sin(pitch), std::cos(roll),
                        std::sin(roll))
  {
  }

  void apply(float& x, float& y, float& z) const
  {
    const float x0 = x, y0 = y, z0 = z;
    x = r00_ * x0 - r01_ * y0 + r02_ * z0 + tx_;
    y = r10_ * x0 + r11_ * y0 - r12_ * z0 + ty_;
    z = r20_ * x0 + r21_ * y0 + r22_ * z0 + tz_;
  }

  // The inverse: subtracts the translation, then rotates back by the
  // transposed rotation (its rows are the columns of the forward one).
  void applyInverse(float& x, float& y, float& z) const
  {
    const float x0 = x - tx_, y0 = y - ty_, z0 = z - tz_;
    x = r00_ * x0 + r10_ * y0 + r20_ * z0;
    y = -r01_ * x0 + r11_ * y0 + r21_ * z0;
    z = r02_ * x0 - r12_ * y0 + r22_ * z0;
  }

  // The rotation as a matrix, rows top to bottom: matrix * (x, y, z) plus the
  // translation is what apply() computes, product for product.
  void rotationMatrix(float (&m)[3][3]) const
  {
    m[0][0] = r00_, m[0][1] = -r01_, m[0][2] = r02_;
    m[1][0] = r10_, m[1][1] = r11_, m[1][2] = -r12_;
    m[2][0] = r20_, m[2][1] = r21_, m[2][2] = r22_;
  }

  float translationX() const { return tx_; }
  float translationY() const { return ty_; }
  float translationZ() const { return tz_; }

private:
  // The rotation's entries are kept with the signs folded out of r01 and r12
  // so that each product is rounded exactly as the written-out formula is.
  MountingTransform(float dx, float dy, float dz, float cy, float sy, float cp, float sp, float cr, float sr)
    : tx_(dx), ty_(dy), tz_(dz),
      r00_(cy * cp), r01_(cy * sp * sr + sy * cr), r02_(sy * sr - cy * sp * cr),
      r10_(sy * cp), r11_(cy * cr - sy * sp * sr), r12_(sy * sp * cr + cy * sr),
      r20_(sp), r21_(cp * sr), r22_(cp * cr)
  {
  }

  float tx_, ty_, tz_;
  float r00_, r01_, r02_, r10_, r11_, r12_, r20_, r21_, r22_;
};

// Moves (x, y, z) in place by the mounting (dx, dy, dz, yaw, pitch, roll).
inline void tf(float& x, float& y, float& z, float dx, float dy, float dz, float yaw, float pitch, float roll)
{
  MountingTransform(dx, dy, dz, yaw, pitch, roll).apply(x, y, z);
}

}  // namespace radar_common
