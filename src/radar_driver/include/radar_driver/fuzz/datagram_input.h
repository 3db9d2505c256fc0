// Input of the driver's fuzz target: one settings byte choosing the node's
// parameters, then datagrams, each as a 2-byte little-endian length followed
// by that many bytes (the last one takes what is left). The target reads it,
// the seed program writes it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <ros/duration.h>

#include "radar_driver/driver_parameters.h"
#include "radar_driver/frame_encoder.h"

namespace radar_driver
{
namespace fuzz
{

// Bits of the settings byte.
enum : uint8_t
{
  kOldObjects = 1 << 0,   // od_sw "old" instead of "new"
  kHeatMap = 1 << 1,      // hm_sw 1
  kStepBits = 3 << 2,     // host time between datagrams: 0 or one of
  kStep1ms = 1 << 2,
  kStep50ms = 2 << 2,
  kStep100ms = 3 << 2,
  kRateCheck = 1 << 4,    // freq_check [3, 20]: the low-rate report is on
  kTimeOffset = 1 << 5,   // time_offset_s -3, time_offset_ns 999999999
  kMounting = 1 << 6,     // a mounting other than the identity
  kFilterRadar5 = 1 << 7  // parse_filter_v 0.5, radar_num "5"
};

inline DriverParameters parametersFor(uint8_t settings)
{
  DriverParameters p;
  p.od_sw = settings & kOldObjects ? "old" : "new";
  p.hm_sw = settings & kHeatMap ? 1 : 0;
  if (settings & kRateCheck) p.freq_check = {3, 20};
  if (settings & kTimeOffset)
  {
    p.time_offset_s = -3;
    p.time_offset_ns = 999999999;
  }
  if (settings & kMounting)
  {
    p.ego_x = 3.6f;
    p.ego_y = -0.8f;
    p.ego_z = 0.6f;
    p.ego_yaw = -45;
    p.ego_pitch = 2.5f;
    p.ego_roll = -1;
  }
  if (settings & kFilterRadar5)
  {
    p.parse_filter_v = 0.5f;
    p.radar_num = "5";
  }
  return p;
}

inline ros::Duration stepFor(uint8_t settings)
{
  switch (settings & kStepBits)
  {
    case kStep1ms: return ros::Duration(0.001);
    case kStep50ms: return ros::Duration(0.05);
    case kStep100ms: return ros::Duration(0.1);
    default: return ros::Duration(0);
  }
}

inline std::vector<uint8_t> encodeInput(uint8_t settings, const std::vector<Datagram>& datagrams)
{
  std::vector<uint8_t> out{settings};
  for (const Datagram& d : datagrams)
  {
    const size_t size = std::min<size_t>(d.size(), 0xffff);
    out.push_back(static_cast<uint8_t>(size & 0xff));
    out.push_back(static_cast<uint8_t>(size >> 8));
    out.insert(out.end(), d.begin(), d.begin() + static_cast<std::ptrdiff_t>(size));
  }
  return out;
}

// Calls each(bytes, size) for every datagram after the settings byte.
template <typename Each>
void forEachDatagram(const uint8_t* data, size_t size, Each each)
{
  size_t at = 1;
  while (at + 2 <= size)
  {
    const size_t announced = data[at] | static_cast<size_t>(data[at + 1]) << 8;
    at += 2;
    const size_t length = std::min(announced, size - at);
    each(data + at, length);
    at += length;
  }
}

}  // namespace fuzz
}  // namespace radar_driver
