// The frame header at offset 0 of an assembled frame (old layout 36 bytes,
// new layout 63 bytes).
#pragma once

#include <cstddef>
#include <cstdint>

#include "radar_driver/frame_layout.h"
#include "radar_driver/sections/wire_io.h"

namespace radar_driver
{

struct FrameHeader
{
  uint32_t frameId = 0;
  uint32_t sectionCount = 0;
  uint32_t pointCount = 0;
  uint32_t objectCount = 0;
  uint32_t cfarCount = 0;
  // New layout only; an old-layout header leaves them as they were.
  uint32_t radarTimeNs = 0;
  uint32_t radarTimeS = 0;
  uint8_t timeSyncStatus = 0;
};

// The fields both layouts share (the first kOldFrameHeaderSize bytes), and
// the new layout's radar time; bytes not listed are not interpreted. Shared
// by the decoder (WireReader) and the frame encoder (WireWriter).
template <typename Io, typename Header>
void frameHeaderLayout(const Io& io, Header& h, FrameLayout layout)
{
  io.field(8, h.frameId);
  io.field(16, h.sectionCount);
  io.field(24, h.pointCount);
  io.field(28, h.objectCount);
  io.field(32, h.cfarCount);
  if (layout != FrameLayout::New) return;
  io.field(36, h.radarTimeNs);
  io.field(40, h.radarTimeS);
  io.field(46, h.timeSyncStatus);
}

// Reads the header of `layout` from `frame`. False (and `out` untouched) when
// the layout is None or the frame is shorter than the header.
bool readFrameHeader(const uint8_t* frame, size_t size, FrameLayout layout, FrameHeader& out);

struct RosStyleTime
{
  uint32_t sec = 0;
  uint32_t nsec = 0;
};

// Radar time plus the configured offset with the nanoseconds carried into the
// seconds (0 <= nsec < 1e9). A result before the epoch becomes 0.
RosStyleTime radarTimePlusOffset(uint32_t sec, uint32_t nsec, int32_t offsetSec, int32_t offsetNsec);

}  // namespace radar_driver
