// Detected-point records of both frame layouts, as raw wire values.
#pragma once

#include <cstdint>

#include "radar_driver/frame_layout.h"
#include "radar_driver/sections/wire_io.h"

namespace radar_driver
{

// kOldPointRecordSize (24) bytes on the wire; positions, speed and angles in
// 0.01 units.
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

// kNewPointRecordSize (38) bytes on the wire.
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

// The two record layouts, shared by the decoder (WireReader) and the frame
// encoder (WireWriter).
template <typename Io, typename Record>
void oldPointRecordLayout(const Io& io, Record& p)
{
  io.field(0, p.x);
  io.field(2, p.y);
  io.field(4, p.z);
  io.field(6, p.v);
  io.field(8, p.azimuth);
  io.field(10, p.elevation);
  io.field(12, p.snr);
  io.field(14, p.power);
  io.field(16, p.validFlag);
  io.field(18, p.resetCount);
  io.field(20, p.odTimeoutCount);
  io.field(22, p.frameLostCount);
}

template <typename Io, typename Record>
void newPointRecordLayout(const Io& io, Record& p)
{
  io.field(0, p.x);
  io.field(4, p.y);
  io.field(8, p.z);
  io.field(12, p.v);
  io.field(16, p.azimuth);
  io.field(18, p.elevation);
  io.field(20, p.snr);
  io.field(22, p.power);
  io.field(24, p.validFlag);
  io.field(25, p.existenceProbability);
  io.field(26, p.motionState);
  io.field(27, p.detectionClass);
  io.field(28, p.frameLostCount);
  io.field(30, p.reservedB);
  io.field(32, p.flags);
  io.field(34, p.reservedD);
  io.field(36, p.reservedE);
}

// `r` must hold a whole record. Inline, without per-field checks: they run
// once per point.
inline OldPointRecord decodeOldPoint(const uint8_t* r)
{
  OldPointRecord p;
  oldPointRecordLayout(sections::WholeRecordReader(r), p);
  return p;
}

inline NewPointRecord decodeNewPoint(const uint8_t* r)
{
  NewPointRecord p;
  newPointRecordLayout(sections::WholeRecordReader(r), p);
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
