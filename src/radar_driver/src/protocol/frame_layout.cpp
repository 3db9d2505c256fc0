/*
 * Maps the two protocol version fields to a frame layout and gives each layout's header size,
 * point record size and name; None has size 0, which readFrameHeader rejects.
 */
#include "radar_driver/frame_layout.h"

namespace radar_driver
{

FrameLayout frameLayoutFor(uint16_t comProtV_I, uint16_t comProtV_II)
{
  // (0,0) and (1,0) are Old, (1,2) and above New; (1,1) or (2,0) fall to None.
  if ((comProtV_I == 0 || comProtV_I == 1) && comProtV_II == 0) return FrameLayout::Old;
  if (comProtV_I == 1 && comProtV_II >= 2) return FrameLayout::New;
  return FrameLayout::None;
}

size_t frameHeaderSize(FrameLayout layout)
{
  switch (layout)
  {
    case FrameLayout::Old: return kOldFrameHeaderSize;
    case FrameLayout::New: return kNewFrameHeaderSize;
    default: return 0;
  }
}

size_t pointRecordSize(FrameLayout layout)
{
  switch (layout)
  {
    case FrameLayout::Old: return kOldPointRecordSize;
    case FrameLayout::New: return kNewPointRecordSize;
    default: return 0;
  }
}

const char* frameLayoutName(FrameLayout layout)
{
  switch (layout)
  {
    case FrameLayout::Old: return "old";
    case FrameLayout::New: return "new";
    default: return "none";
  }
}

}  // namespace radar_driver
