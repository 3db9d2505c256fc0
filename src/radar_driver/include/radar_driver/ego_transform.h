// Rotation Rz(yaw) * Ry(-pitch) * Rx(roll), then a translation; angles in
// radians, all in single precision.
#pragma once

namespace radar_driver
{

class EgoTransform
{
public:
  EgoTransform(float x, float y, float z, float yaw, float pitch, float roll);

  void apply(float& x, float& y, float& z) const;

private:
  float tx_, ty_, tz_;
  float cy_, sy_, cp_, sp_, cr_, sr_;
};

void tf(float& x, float& y, float& z, float ego_x, float ego_y, float ego_z, float yaw, float pitch,
        float roll);

// Degrees to radians as the parameters are converted at start-up.
inline float degreesToRadians(float degrees)
{
  return static_cast<float>(static_cast<double>(degrees) / 180.0 * 3.14159265358979323846);
}

}  // namespace radar_driver
