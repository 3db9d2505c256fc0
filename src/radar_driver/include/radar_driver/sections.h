// Section headers and the cursor rules of the section walk.
#pragma once

#include <cstddef>
#include <cstdint>

#include "radar_driver/frame_header.h"
#include "radar_driver/frame_layout.h"

namespace radar_driver
{

constexpr size_t kSectionHeaderSize = 8;

enum SectionType : uint32_t
{
  kSectionPoints = 1,
  kSectionObjects = 2,
  kSectionHeatMap = 4,
  kSectionCfar = 7,
  kSectionSystem = 8,
  kSectionGrid = 13,
  kSectionProcessStatus = 17,
  kSectionAlarmStatus = 18,
  kSectionRfStatus = 19,
  kSectionInstallInfo = 20
};

constexpr size_t kSystemInfoSize = 92;
constexpr size_t kSystemStateSize = 356;
constexpr size_t kSystemStateNewSize = 345;
constexpr size_t kGridHeaderSize = 20;
constexpr size_t kGridCellSize = 8;
constexpr size_t kProcessStatusSize = 168;
constexpr size_t kAlarmStatusSize = 24;
constexpr size_t kRfStatusSize = 1024;
constexpr size_t kInstallInfoSize = 36;

struct SectionHeader
{
  uint32_t type = 0;
  uint32_t length = 0;
};

// False when the 8 header bytes at `cursor` do not lie inside the frame.
bool readSectionHeader(const uint8_t* frame, size_t size, size_t cursor, SectionHeader& out);

// Point and object counts as the dispatch limits them.
inline uint32_t limitedPointCount(uint32_t count) { return count > kMaxPoints ? kMaxPoints : count; }
inline uint32_t limitedObjectCount(uint32_t count) { return count > kMaxObjects ? kMaxObjects : count; }

// How far the cursor moves past the payload of a section whose header has
// just been read (payload at `payloadPos`). Most kinds move by their own
// fixed or counted size, not by the section length; kinds without a handler
// move by 0. False only when a grid section's cell count lies outside the
// frame.
bool sectionAdvance(const SectionHeader& section, FrameLayout layout, const FrameHeader& header,
                    const uint8_t* frame, size_t size, size_t payloadPos, uint64_t& advance);

}  // namespace radar_driver
