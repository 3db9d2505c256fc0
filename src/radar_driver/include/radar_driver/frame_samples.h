// Sample frames of the driver's tests, built with the frame encoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "radar_driver/frame_encoder.h"

namespace driver_test
{

// New-layout frame with `points` records whose values follow `seed`.
inline radar_driver::FrameDescription newLayoutFrame(uint32_t frameId, uint16_t frameNumber, size_t points, int seed = 0)
{
  // Setting the new layout gives every packet header protocol version 1.2, so 63-byte frame
  // headers and 38-byte point records.
  radar_driver::FrameDescription f;
  f.setLayout(radar_driver::FrameLayout::New);
  f.frameNumber = frameNumber;
  f.header.frameId = frameId;
  // The header's point count equals the number of records in the single point section.
  f.header.pointCount = static_cast<uint32_t>(points);
  f.header.cfarCount = 0;
  std::vector<radar_driver::NewPointRecord> records(points);
  for (size_t i = 0; i < points; ++i)
  {
    auto& p = records[i];
    // Values are derived from the index and seed; for example record 2 with seed 1 gets x 1.5, y
    // -0.5, z 0.125.
    p.x = 0.5f * static_cast<float>(i + seed);
    p.y = -0.25f * static_cast<float>(i);
    p.z = 0.125f * static_cast<float>(seed);
    // The velocity cycles through -3 .. 3, and record 7 gets 0 again.
    p.v = static_cast<float>(i % 7) - 3.0f;
    p.azimuth = static_cast<int16_t>(100 * i - 500);
    p.elevation = static_cast<int16_t>(-30 * static_cast<int>(i));
    p.snr = static_cast<uint16_t>(60000 + i);
    p.power = static_cast<uint16_t>(1000 + seed);
    p.validFlag = static_cast<uint8_t>(i & 1);
    p.existenceProbability = static_cast<uint8_t>(i % 101);
    p.motionState = static_cast<uint8_t>(i % 2);
    p.detectionClass = static_cast<uint8_t>(i % 5);
    p.frameLostCount = static_cast<uint16_t>(40 + seed);
    // The reserved fields and flags get a different high nibble for each field and count up with
    // the record index.
    p.reservedB = static_cast<uint16_t>(0xB000 + i);
    p.flags = static_cast<uint16_t>(0x1234 + i);
    p.reservedD = static_cast<uint16_t>(0xD000 + i);
    p.reservedE = static_cast<uint16_t>(0xE000 + i);
  }
  // The section count is taken from this one section.
  f.sections.push_back(radar_driver::newPointSection(records));
  return f;
}

}  // namespace driver_test
