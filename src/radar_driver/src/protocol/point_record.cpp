/*
 * Decodes one point record from raw bytes in either of two layouts. The old layout is twelve
 * 16-bit fields in 24 bytes. The new layout is four 32-bit floats, then 16-bit and 8-bit fields,
 * ending at byte 38. Neither function checks the length, so callers must pass at least that many
 * bytes.
 */
#include "radar_driver/point_record.h"

#include "radar_driver/byte_order.h"

namespace radar_driver
{

OldPointRecord decodeOldPoint(const uint8_t* r)
{
  OldPointRecord p;
  p.x = loadI16(r + 0);
  p.y = loadI16(r + 2);
  p.z = loadI16(r + 4);
  p.v = loadI16(r + 6);
  p.azimuth = loadI16(r + 8);
  p.elevation = loadI16(r + 10);
  p.snr = loadU16(r + 12);
  p.power = loadU16(r + 14);
  p.validFlag = loadU16(r + 16);
  p.resetCount = loadU16(r + 18);
  p.odTimeoutCount = loadI16(r + 20);
  p.frameLostCount = loadU16(r + 22);
  return p;
}

NewPointRecord decodeNewPoint(const uint8_t* r)
{
  NewPointRecord p;
  p.x = loadF32(r + 0);
  p.y = loadF32(r + 4);
  p.z = loadF32(r + 8);
  p.v = loadF32(r + 12);
  p.azimuth = loadI16(r + 16);
  p.elevation = loadI16(r + 18);
  p.snr = loadU16(r + 20);
  p.power = loadU16(r + 22);
  // From offset 24 the new layout packs four single-byte fields, then returns to 16-bit words at
  // offset 28.
  p.validFlag = loadU8(r + 24);
  p.existenceProbability = loadU8(r + 25);
  p.motionState = loadU8(r + 26);
  p.detectionClass = loadU8(r + 27);
  p.frameLostCount = loadU16(r + 28);
  p.reservedB = loadU16(r + 30);
  p.flags = loadU16(r + 32);
  p.reservedD = loadU16(r + 34);
  p.reservedE = loadU16(r + 36);
  return p;
}

}  // namespace radar_driver
