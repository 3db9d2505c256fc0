// The largest frame a radar sends: 8192 points, 256 objects, a full occupied
// grid, a 256 x 256 heat map, a CFAR list and every status section, with
// values that follow the frame number. For benchmarks, fuzz seeds and the
// simulated radar's load mode.
#pragma once

#include <cstdint>

#include "radar_driver/frame_encoder.h"

namespace radar_driver
{

constexpr uint32_t kMaximalCfarObjects = 2048;  // two 16-bit words each

// `layout` Old gives the old layout's point records and system section.
FrameDescription maximalFrame(uint32_t frameId, FrameLayout layout = FrameLayout::New);

}  // namespace radar_driver
