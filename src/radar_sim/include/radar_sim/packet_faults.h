// Network trouble on the way from the radar: lost, swapped and doubled
// datagrams, drawn at random per datagram.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include <radar_driver/frame_encoder.h>

namespace radar_sim
{

struct FaultRates
{
  double loss = 0, reorder = 0, duplicate = 0;
};

struct FaultCounts
{
  uint64_t dropped = 0, reordered = 0, duplicated = 0;
};

// Applies the faults to the datagrams of one frame, in place.
void applyFaults(std::vector<radar_driver::Datagram>& packets, const FaultRates& rates, std::mt19937& rng,
                 FaultCounts& counts);

}  // namespace radar_sim
