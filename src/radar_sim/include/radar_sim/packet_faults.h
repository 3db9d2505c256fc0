// Network trouble on the way from the radar, drawn at random per datagram:
// lost, swapped, doubled and truncated datagrams, and datagrams of strangers
// (other devices sending to the same port) slipped in between.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include <radar_driver/frame_encoder.h>

namespace radar_sim
{

struct FaultRates
{
  double loss = 0, reorder = 0, duplicate = 0, truncate = 0, foreign = 0;
};

struct FaultCounts
{
  uint64_t dropped = 0, reordered = 0, duplicated = 0, truncated = 0, foreign = 0;
};

// Applies the faults to the datagrams of one frame, in place. A truncated
// datagram is cut to 0 .. size-1 bytes. A foreign datagram goes in before a
// datagram of the frame; it never completes a frame of its own, and when it
// looks like a radar packet its frame number differs from this frame's and
// the two next to it.
void applyFaults(std::vector<radar_driver::Datagram>& packets, const FaultRates& rates, std::mt19937& rng,
                 FaultCounts& counts);

// True when a receiver that ignores datagrams not holding their header and
// announced payload gets the datagrams of `frame` from `sent` as one unbroken
// run, intact and in order: the frame arrives whole.
bool deliversWhole(const std::vector<radar_driver::Datagram>& sent, const std::vector<radar_driver::Datagram>& frame);

}  // namespace radar_sim
