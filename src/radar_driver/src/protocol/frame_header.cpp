/*
 * Reads a layout's frame header and shifts a radar timestamp by a signed offset.
 */
#include "radar_driver/frame_header.h"

namespace radar_driver
{

bool readFrameHeader(const uint8_t* frame, size_t size, FrameLayout layout, FrameHeader& out)
{
  const size_t needed = frameHeaderSize(layout);
  // Size 0 marks an unsupported layout; only the header's bytes reach the reader.
  if (needed == 0 || frame == nullptr || size < needed) return false;
  frameHeaderLayout(sections::WireReader(frame, needed), out, layout);
  return true;
}

RosStyleTime radarTimePlusOffset(uint32_t sec, uint32_t nsec, int32_t offsetSec, int32_t offsetNsec)
{
  const int64_t kBillion = 1000000000;
  // e.g. 10 s 200000000 ns plus -1 s -500000000 ns is 8700000000 ns, i.e. 8 s 700000000 ns.
  const int64_t total = (static_cast<int64_t>(sec) + offsetSec) * kBillion + static_cast<int64_t>(nsec) + offsetNsec;
  if (total <= 0) return RosStyleTime{};
  const int64_t s = total / kBillion;
  RosStyleTime t;
  t.sec = s > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(s);
  t.nsec = static_cast<uint32_t>(total % kBillion);
  return t;
}

}  // namespace radar_driver
