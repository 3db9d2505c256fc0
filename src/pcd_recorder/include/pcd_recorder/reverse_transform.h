// Undoing a radar mounting calibration.
#pragma once

// The inverse of the mounting transform (rotation Rz(yaw) * Ry(-pitch) *
// Rx(roll), then translation by (dx, dy, dz)): subtracts the translation from
// (x, y, z) in place, then rotates back by the transposed rotation. With all
// angles zero it is exactly the subtraction. Angles in radians; single
// precision.
void reverseRadarTf(float& x, float& y, float& z, float dx, float dy, float dz, float yaw, float pitch,
                    float roll);
