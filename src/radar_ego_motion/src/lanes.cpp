#include "lanes.h"

namespace radar_ego_motion
{

Lanes loadLast(const float* values, std::size_t count, float pad)
{
  Lanes lanes = lanesOf(pad);
  for (std::size_t j = 0; j < count && j < kLanes; ++j) lanes[j] = values[j];
  return lanes;
}

}  // namespace radar_ego_motion
