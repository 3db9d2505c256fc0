// The ego-motion node's /diagnostics statuses, from the core's state.
#pragma once

#include <cstddef>

#include <diagnostic_updater/DiagnosticStatusWrapper.h>

#include "radar_ego_motion/ego_motion_core.h"

namespace radar_ego_motion
{

// The fused estimate: its model, speed, yaw rate, inlier ratio, residual RMS
// and the agreement with the car speed the radars report.
void reportVehicle(const EgoMotionCore& core, diagnostic_updater::DiagnosticStatusWrapper& status);

// One radar: its last frame's estimate, inlier ratio, residual RMS and the
// estimated mounting yaw offset; WARN above the threshold.
void reportRadar(const EgoMotionCore& core, std::size_t radar, diagnostic_updater::DiagnosticStatusWrapper& status);

}  // namespace radar_ego_motion
