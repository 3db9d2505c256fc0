/*
 * Loads a short last group: the first count values, then pad.
 */
#include "lanes.h"

namespace radar_ego_motion
{

Lanes load(const float* at, std::size_t count, float pad)
{
  Lanes lanes = lanesOf(pad);
  for (std::size_t j = 0; j < count && j < kLanes; ++j) lanes[j] = at[j];
  return lanes;
}

}  // namespace radar_ego_motion
