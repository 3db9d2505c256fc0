// Turns one scene frame into the sections of a radar frame of either layout.
#pragma once

#include <cstdint>

#include <radar_driver/frame_encoder.h>

#include "radar_sim/options.h"
#include "radar_sim/scene.h"

namespace radar_sim
{

struct FrameContext
{
  uint32_t frameId = 0;
  Layout layout = Layout::New;
  bool timeSync = true;
  uint32_t radarTimeS = 0, radarTimeNs = 0;
  uint32_t resetCount = 0;  // radar restarts so far
  Mounting mounting;
};

// Every section type the radar sends: points, objects, heat map, CFAR list,
// system information and state, occupied grid, process, alarm, RF status and
// installation info.
radar_driver::FrameDescription buildFrame(const SceneFrame& scene, const FrameContext& context);

}  // namespace radar_sim
