// Mounting transform of a radar into the vehicle frame: rotation
// Rz(yaw) * Ry(-pitch) * Rx(roll), then the translation. Angles in radians,
// all arithmetic in single precision.
#pragma once

#include <cmath>

namespace radar_common
{

// Sines and cosines computed once, for applying one mounting to many points.
class MountingTransform
{
public:
  MountingTransform(float dx, float dy, float dz, float yaw, float pitch, float roll)
    : tx_(dx), ty_(dy), tz_(dz),
      cy_(std::cos(yaw)), sy_(std::sin(yaw)),
      cp_(std::cos(pitch)), sp_(std::sin(pitch)),
      cr_(std::cos(roll)), sr_(std::sin(roll))
  {
  }

  void apply(float& x, float& y, float& z) const
  {
    const float x0 = x, y0 = y, z0 = z;
    x = cy_ * cp_ * x0 - (cy_ * sp_ * sr_ + sy_ * cr_) * y0 + (sy_ * sr_ - cy_ * sp_ * cr_) * z0 + tx_;
    y = sy_ * cp_ * x0 + (cy_ * cr_ - sy_ * sp_ * sr_) * y0 - (sy_ * sp_ * cr_ + cy_ * sr_) * z0 + ty_;
    z = sp_ * x0 + cp_ * sr_ * y0 + cp_ * cr_ * z0 + tz_;
  }

  // The inverse: subtracts the translation, then rotates back by the
  // transposed rotation (its rows are the columns of the forward one).
  void applyInverse(float& x, float& y, float& z) const
  {
    const float x0 = x - tx_, y0 = y - ty_, z0 = z - tz_;
    x = cy_ * cp_ * x0 + sy_ * cp_ * y0 + sp_ * z0;
    y = -(cy_ * sp_ * sr_ + sy_ * cr_) * x0 + (cy_ * cr_ - sy_ * sp_ * sr_) * y0 + cp_ * sr_ * z0;
    z = (sy_ * sr_ - cy_ * sp_ * cr_) * x0 - (sy_ * sp_ * cr_ + cy_ * sr_) * y0 + cp_ * cr_ * z0;
  }

private:
  float tx_, ty_, tz_;
  float cy_, sy_, cp_, sp_, cr_, sr_;
};

// Moves (x, y, z) in place by the mounting (dx, dy, dz, yaw, pitch, roll).
inline void tf(float& x, float& y, float& z, float dx, float dy, float dz, float yaw, float pitch, float roll)
{
  MountingTransform(dx, dy, dz, yaw, pitch, roll).apply(x, y, z);
}

// Degrees to radians as mounting angles given in degrees are converted.
inline float degreesToRadians(float degrees)
{
  return static_cast<float>(static_cast<double>(degrees) / 180.0 * 3.14159265358979323846);
}

}  // namespace radar_common
