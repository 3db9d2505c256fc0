// The outcome of an ego-motion estimate, per radar frame and fused.
#pragma once

#include <cstdint>

namespace radar_ego_motion
{

enum class Status : uint8_t
{
  Ok,               // an estimate from the stationary points
  Standing,         // almost every point near zero Doppler: zero velocity
  EmptyFrame,       // the frame holds no point
  NoUsablePoints,   // every point was not finite or outside the limits
  TooFewInliers,    // too few points agree on one velocity
  OneDirection,     // the stationary points lie in one direction
  MountingUnknown,  // the calibration has no mounting for the radar
  NotObservable,    // the radars' positions cannot tell yaw rate from side slip
  NoEstimates       // fused: no radar of the cycle gave an estimate
};

// Short text for console and diagnostics ("too few inliers").
const char* statusText(Status status);

// An estimate exists (Ok or Standing).
inline bool isEstimate(Status status) { return status == Status::Ok || status == Status::Standing; }

// Variance published for components that are not estimated (the angular
// velocity of a single radar, the vertical velocity of a 2D estimate, the
// side slip assumed zero): large, so that no consumer trusts them.
constexpr double kUnestimatedVariance = 1e6;

}  // namespace radar_ego_motion
