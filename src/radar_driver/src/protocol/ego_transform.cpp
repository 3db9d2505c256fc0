/*
 * Moves a point by a rotation and offset: the constructor caches sines and cosines of the angles
 * in radians, apply transforms in place, and tf builds a fresh transform per call.
 */
#include "radar_driver/ego_transform.h"

#include <cmath>

namespace radar_driver
{

EgoTransform::EgoTransform(float x, float y, float z, float yaw, float pitch, float roll)
  : tx_(x), ty_(y), tz_(z),
    cy_(std::cos(yaw)), sy_(std::sin(yaw)),
    cp_(std::cos(pitch)), sp_(std::sin(pitch)),
    cr_(std::cos(roll)), sr_(std::sin(roll))
{
}

void EgoTransform::apply(float& x, float& y, float& z) const
{
  const float x0 = x, y0 = y, z0 = z;
  // Equivalent to rotating by roll about x, then minus pitch about y, then yaw about z, then
  // adding the offset.
  x = cy_ * cp_ * x0 - (cy_ * sp_ * sr_ + sy_ * cr_) * y0 + (sy_ * sr_ - cy_ * sp_ * cr_) * z0 + tx_;
  y = sy_ * cp_ * x0 + (cy_ * cr_ - sy_ * sp_ * sr_) * y0 - (sy_ * sp_ * cr_ + cy_ * sr_) * z0 + ty_;
  z = sp_ * x0 + cp_ * sr_ * y0 + cp_ * cr_ * z0 + tz_;
}

void tf(float& x, float& y, float& z, float ego_x, float ego_y, float ego_z, float yaw, float pitch, float roll)
{
  EgoTransform(ego_x, ego_y, ego_z, yaw, pitch, roll).apply(x, y, z);
}

}  // namespace radar_driver
