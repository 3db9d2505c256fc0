// Single radar frames over a grid of Doppler noise, share of moving points
// and point count, each frame's estimate beside an oracle's: least squares on
// exactly the stationary points, which the simulation knows.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bench
{

struct SweepCell
{
  double noise = 0.1;        // m/s, standard deviation of the radial velocity
  double movingShare = 0.0;  // of the points, half of them on car-sized objects
  std::size_t points = 1000;
};

struct SweepResult
{
  std::size_t frames = 0;
  std::size_t missing = 0;  // frames without an estimate of ours
  // RMS of the horizontal velocity error, m/s, over the frames we estimated.
  double rms = 0, oracleRms = 0;
  // Estimates more than 0.5 m/s off, and more than 3 standard deviations of
  // their own covariance off.
  std::size_t gross = 0, oracleGross = 0;
  std::size_t beyond3Sigma = 0, oracleBeyond3Sigma = 0;
  double microseconds = 0;  // median time of our estimate per frame
};

// Frames of random motion (2 to 25 m/s, yaw rate up to 0.3 rad/s) seen by
// the six radars in turn.
SweepResult runSweepCell(const SweepCell& cell, std::size_t frames, uint32_t seed);

}  // namespace bench
