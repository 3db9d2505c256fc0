// A message sink that serializes every message as ROS would send it, and
// optionally keeps each one (type and bytes) in order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <ros/message_traits.h>
#include <ros/serialization.h>

#include "radar_driver/message_sink.h"

namespace radar_driver
{
namespace fuzz
{

class SerializingSink : public UniformSink<SerializingSink>
{
public:
  struct Sent
  {
    std::string type;
    std::vector<uint8_t> bytes;
    bool operator==(const Sent& o) const { return type == o.type && bytes == o.bytes; }
  };

  // When set, every message is appended here.
  std::vector<Sent>* log = nullptr;

  template <typename M>
  void take(const boost::shared_ptr<const M>& msg)
  {
    const ros::SerializedMessage m = ros::serialization::serializeMessage(*msg);
    if (log) log->push_back({ros::message_traits::datatype(*msg), std::vector<uint8_t>(m.buf.get(), m.buf.get() + m.num_bytes)});
  }
};
}  // namespace fuzz
}  // namespace radar_driver
