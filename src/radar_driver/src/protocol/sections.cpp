/*
 * Walks the typed sections of a frame. readSectionHeader reads two 32-bit words, type and length,
 * at a cursor. sectionAdvance then says how many payload bytes follow for that type, so the caller
 * can step to the next section.
 */
#include "radar_driver/sections.h"

#include "radar_driver/byte_order.h"

namespace radar_driver
{

bool readSectionHeader(const uint8_t* frame, size_t size, size_t cursor, SectionHeader& out)
{
  // `cursor > size` is tested first so that `size - cursor` cannot wrap around as an unsigned
  // value.
  if (frame == nullptr || cursor > size || size - cursor < kSectionHeaderSize) return false;
  out.type = loadU32(frame + cursor);
  out.length = loadU32(frame + cursor + 4);
  return true;
}

bool sectionAdvance(const SectionHeader& section, FrameLayout layout, const FrameHeader& header,
                    const uint8_t* frame, size_t size, size_t payloadPos, uint64_t& advance)
{
  switch (section.type)
  {
    case kSectionPoints:
      // The point count comes from the frame header, capped by limitedPointCount, times the record
      // size of the layout; the product is taken in 64 bits so it cannot overflow.
      advance = static_cast<uint64_t>(limitedPointCount(header.pointCount)) * pointRecordSize(layout);
      return true;
    case kSectionObjects:
    case kSectionHeatMap:
      // Only these two types trust the section's own declared length.
      advance = section.length;
      return true;
    case kSectionCfar:
      // CFAR entries are four bytes each, counted by the frame header rather than the section
      // length.
      advance = static_cast<uint64_t>(header.cfarCount) * 4u;
      return true;
    case kSectionSystem:
      // A layout other than Old or New advances by zero.
      advance = layout == FrameLayout::Old ? kSystemInfoSize + kSystemStateSize
                                           : layout == FrameLayout::New ? kSystemStateNewSize : 0;
      return true;
    case kSectionGrid:
    {
      // A grid's size lies in its own payload, whose first 32-bit word is the cell count, so four
      // bytes must be readable at payloadPos or the call fails.
      if (frame == nullptr || payloadPos > size || size - payloadPos < 4) return false;
      const uint32_t cells = loadU32(frame + payloadPos);
      // For example, 10 cells advance kGridHeaderSize plus 10 times kGridCellSize.
      advance = kGridHeaderSize + static_cast<uint64_t>(cells) * kGridCellSize;
      return true;
    }
    case kSectionProcessStatus: advance = kProcessStatusSize; return true;
    case kSectionAlarmStatus: advance = kAlarmStatusSize; return true;
    case kSectionRfStatus: advance = kRfStatusSize; return true;
    case kSectionInstallInfo: advance = kInstallInfoSize; return true;
    default:
      // Unknown types advance by zero and still report success.
      advance = 0;
      return true;
  }
}

}  // namespace radar_driver
