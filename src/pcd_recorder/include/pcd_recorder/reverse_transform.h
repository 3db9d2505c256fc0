// Undoing a radar mounting calibration.
#pragma once

#include <radar_common/mounting_transform.h>

// The inverse of the mounting transform `tf` (rotation Rz(yaw) * Ry(-pitch) *
// Rx(roll), then translation by (dx, dy, dz)): subtracts the translation from
// (x, y, z) in place, then rotates back. With all angles zero it is exactly
// the subtraction. Angles in radians; single precision.
inline void tfv(float& x, float& y, float& z, float dx, float dy, float dz, float yaw, float pitch, float roll)
{
  radar_common::MountingTransform(dx, dy, dz, yaw, pitch, roll).applyInverse(x, y, z);
}
