// The true motion of the simulated vehicle, one text line per frame sent, so
// that tests and benchmarks can compare an ego-motion estimate with it:
//
//   frame ID, radar time seconds, nanoseconds, scene time (s),
//   speed (m/s along the vehicle's x axis), yaw rate (rad/s)
//
// The vehicle does not slide sideways: its velocity at the origin of the
// vehicle frame is (speed, 0, 0). The file starts with one '#' comment line.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <vector>

namespace radar_sim
{

struct TruthEntry
{
  uint32_t frameId = 0;
  uint32_t radarTimeS = 0, radarTimeNs = 0;
  double sceneTime = 0;
  double speed = 0;
  double yawRate = 0;

  double radarTime() const { return radarTimeS + radarTimeNs * 1e-9; }
};

void writeTruthHeader(std::ostream& out);
void writeTruthEntry(std::ostream& out, const TruthEntry& entry);

// Reads a file written by the two functions above; false at the first
// malformed line.
bool readTruth(std::istream& in, std::vector<TruthEntry>& entries);

}  // namespace radar_sim
