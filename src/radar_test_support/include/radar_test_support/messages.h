// Messages as the bytes roscpp sends them.
#pragma once

#include <ros/serialization.h>

#include <cstdint>
#include <vector>

namespace radar_test_support
{

// `msg` serialized. Compares messages whose float fields may be NaN, which
// equals nothing.
template <typename M>
std::vector<uint8_t> serializedBytes(const M& msg)
{
  std::vector<uint8_t> out(ros::serialization::serializationLength(msg));
  ros::serialization::OStream stream(out.data(), static_cast<uint32_t>(out.size()));
  ros::serialization::serialize(stream, msg);
  return out;
}

}  // namespace radar_test_support
