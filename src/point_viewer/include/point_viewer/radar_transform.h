// Mounting transform shared by everything that moves radar points into the
// vehicle frame.
#pragma once

// Rotates (x, y, z) in place by Rz(yaw) * Ry(-pitch) * Rx(roll), then adds the
// translation (dx, dy, dz). Angles in radians; single-precision arithmetic.
void applyRadarTf(float& x, float& y, float& z, float dx, float dy, float dz, float yaw, float pitch,
                  float roll);
