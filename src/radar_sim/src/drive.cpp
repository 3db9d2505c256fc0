/*
 * Maps drive profiles to their names and back, and computes the ego speed and pose at any time in
 * closed form, so a frame's state follows from its time alone, without stepping through earlier
 * frames. Road and straight drive along x, and the curve follows a circle starting at the origin.
 * Stop-and-go repeats one cycle: stopAndGoCycle gives the speed and distance inside the cycle, and
 * every completed cycle adds its full distance.
 */
#include "radar_sim/drive.h"

#include <algorithm>
#include <cmath>

namespace radar_sim
{
namespace
{

struct NamedProfile
{
  DriveProfile profile;
  const char* name;
};

// Both lookups walk this table; driveProfileName falls back to "road" for a value it does not
// hold.
const NamedProfile kProfiles[] = {{DriveProfile::Road, "road"},
                                  {DriveProfile::Straight, "straight"},
                                  {DriveProfile::Curve, "curve"},
                                  {DriveProfile::StopAndGo, "stop-and-go"}};

// Speed and distance covered `tau` seconds into one stop-and-go cycle.
void stopAndGoCycle(double v, double tau, double& speed, double& distance)
{
  const double a = kStopAndGoAcceleration, b = kStopAndGoDeceleration;
  // Phase boundaries: with v = 8 m/s, acceleration ends at 3 + 8/1.5 ≈ 8.33 s and cruising at ≈
  // 12.33 s.
  const double accelEnd = kStopAndGoStandSeconds + v / a;
  const double cruiseEnd = accelEnd + kStopAndGoCruiseSeconds;
  if (tau < kStopAndGoStandSeconds)
  {
    speed = 0;
    distance = 0;
  }
  else if (tau < accelEnd)
  {
    const double s = tau - kStopAndGoStandSeconds;
    speed = a * s;
    distance = 0.5 * a * s * s;
  }
  else if (tau < cruiseEnd)
  {
    speed = v;
    distance = v * v / (2 * a) + v * (tau - accelEnd);
  }
  else
  {
    // Clamping s to v / b keeps the vehicle at rest once braking is done, so any tau at or past
    // the stop gives speed 0 and the whole cycle's distance.
    const double s = std::min(tau - cruiseEnd, v / b);
    speed = std::max(0.0, v - b * s);
    distance = v * v / (2 * a) + v * kStopAndGoCruiseSeconds + v * s - 0.5 * b * s * s;
  }
}

}  // namespace

const char* driveProfileName(DriveProfile profile)
{
  for (const NamedProfile& p : kProfiles)
    if (p.profile == profile) return p.name;
  return "road";
}

bool parseDriveProfile(const std::string& text, DriveProfile& out)
{
  for (const NamedProfile& p : kProfiles)
    if (text == p.name)
    {
      out = p.profile;
      return true;
    }
  return false;
}

EgoState egoState(DriveProfile profile, double cruiseSpeed, double yawRate, double t)
{
  EgoState s;
  const double v = std::max(0.0, cruiseSpeed);
  switch (profile)
  {
    case DriveProfile::Curve:
      s.speed = v;
      s.yawRate = yawRate;
      s.heading = yawRate * t;
      // A near-zero yaw rate would give a huge radius, so the vehicle drives straight instead.
      if (std::fabs(yawRate) < 1e-9)
      {
        s.x = v * t;
      }
      else
      {
        // A circle of radius v / yawRate around (0, v / yawRate).
        const double r = v / yawRate;
        s.x = r * std::sin(s.heading);
        s.y = r * (1.0 - std::cos(s.heading));
      }
      break;
    case DriveProfile::StopAndGo:
    {
      if (v <= 0) break;
      const double period = kStopAndGoStandSeconds + v / kStopAndGoAcceleration + kStopAndGoCruiseSeconds +
                            v / kStopAndGoDeceleration;
      double cycleSpeed = 0, cycleDistance = 0, fullDistance = 0;
      // Taking tau = period gives one full cycle's distance: with v = 8 m/s, 64/3 + 32 + 16 ≈ 69.3
      // m over ≈ 16.33 s.
      stopAndGoCycle(v, period, cycleSpeed, fullDistance);
      // Negative times count as the cycle's start. Heading and yaw rate stay 0 in this profile.
      const double cycles = std::floor(std::max(0.0, t) / period);
      stopAndGoCycle(v, std::max(0.0, t) - cycles * period, cycleSpeed, cycleDistance);
      s.speed = cycleSpeed;
      s.x = cycles * fullDistance + cycleDistance;
      break;
    }
    case DriveProfile::Road:
    case DriveProfile::Straight:
      s.speed = v;
      s.x = v * t;
      break;
  }
  return s;
}

}  // namespace radar_sim
