// Angle units. The single-precision factors are the doubles rounded once,
// which is how the radar's records and the messages carry angles.
#pragma once

namespace radar_common
{

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadiansPerDegree = kPi / 180.0;
constexpr double kDegreesPerRadian = 180.0 / kPi;
constexpr float kRadiansPerDegreeF = static_cast<float>(kRadiansPerDegree);
constexpr float kDegreesPerRadianF = static_cast<float>(kDegreesPerRadian);

// Legacy: the four-digit factor that turns the object section's yaw into
// radians. Published boxes and converted files depend on it; it is not
// kRadiansPerDegreeF.
constexpr float kLegacyObjectYawRadiansPerDegree = 0.01745f;

// Degrees to radians as mounting angles given in degrees are converted:
// in double precision, divided before the multiplication.
inline float degreesToRadians(float degrees)
{
  return static_cast<float>(static_cast<double>(degrees) / 180.0 * kPi);
}

}  // namespace radar_common
