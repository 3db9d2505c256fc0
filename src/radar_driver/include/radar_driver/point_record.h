// Detected-point records of both frame layouts, as raw wire values.
#pragma once

#include <cstdint>

#include "radar_driver/byte_order.h"

namespace radar_driver
{

// 24 bytes on the wire; positions, speed and angles in 0.01 units.
struct OldPointRecord
{
  int16_t x = 0;
  int16_t y = 0;
  int16_t z = 0;
  int16_t v = 0;
  int16_t azimuth = 0;
  int16_t elevation = 0;
  uint16_t snr = 0;
  uint16_t power = 0;
  uint16_t validFlag = 0;
  uint16_t resetCount = 0;
  int16_t odTimeoutCount = 0;
  uint16_t frameLostCount = 0;
};

// 38 bytes on the wire.
struct NewPointRecord
{
  float x = 0;
  float y = 0;
  float z = 0;
  float v = 0;
  int16_t azimuth = 0;
  int16_t elevation = 0;
  uint16_t snr = 0;
  uint16_t power = 0;
  uint8_t validFlag = 0;
  uint8_t existenceProbability = 0;
  uint8_t motionState = 0;
  uint8_t detectionClass = 0;
  uint16_t frameLostCount = 0;
  uint16_t reservedB = 0;
  uint16_t flags = 0;
  uint16_t reservedD = 0;
  uint16_t reservedE = 0;
};

// `r` must hold 24 (old) or 38 (new) bytes. Inline: they run once per point.
inline OldPointRecord decodeOldPoint(const uint8_t* r)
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

inline NewPointRecord decodeNewPoint(const uint8_t* r)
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


// A raw 0.01-unit value in engineering units, single precision.
inline float centi(int32_t raw) { return static_cast<float>(raw) * 0.01f; }

struct PointFlags
{
  uint16_t extremePoint;  // bits 8-15
  uint16_t extremeValue;  // bits 4-7
  uint16_t profile;       // bits 2-3
};

inline PointFlags splitPointFlags(uint16_t flags)
{
  return PointFlags{static_cast<uint16_t>(flags >> 8), static_cast<uint16_t>((flags >> 4) & 0xF),
                    static_cast<uint16_t>((flags >> 2) & 0x3)};
}

}  // namespace radar_driver
