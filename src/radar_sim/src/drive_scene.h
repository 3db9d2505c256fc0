// The drive scenes: the ego vehicle follows a speed profile and a yaw rate
// through a world of fixed scatterers, with moving objects in view.
#pragma once

#include <cstdint>

#include "radar_sim/scene.h"

namespace radar_sim
{

// Detections, tracked moving objects and the true ego motion of one frame;
// no grid and no heat map.
SceneFrame driveFrame(const SceneConfig& config, double time, uint64_t frameIndex, const Mounting& mounting);

}  // namespace radar_sim
