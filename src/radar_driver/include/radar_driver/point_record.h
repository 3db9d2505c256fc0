// Detected-point records of both frame layouts, as raw wire values.
#pragma once

#include <cstdint>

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

// `record` must hold 24 (old) or 38 (new) bytes.
OldPointRecord decodeOldPoint(const uint8_t* record);
NewPointRecord decodeNewPoint(const uint8_t* record);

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
