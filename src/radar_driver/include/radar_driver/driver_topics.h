// The driver's topics, one per message kind, relative to its namespace.
#pragma once

#include <string>
#include <vector>

#include <ros/message_traits.h>

#include "radar_driver/driver_parameters.h"
#include "radar_driver/message_sink.h"

namespace radar_driver
{

struct DriverTopic
{
  std::string name;        // empty: the parameters switch the topic off
  int queue = 10;          // publisher queue at the radar's own rate
  bool latchable = true;   // latched when latch_topics is 1
};

// The topic of the message kind of ROS type `datatype` ("radar_msgs/RdInfo").
// The object topic follows od_sw, the heat map needs hm_sw 1, the raw frames
// raw_frames 1 (and not when the driver reads that topic itself).
DriverTopic driverTopic(const std::string& datatype, const DriverParameters& params);

template <typename M>
DriverTopic driverTopic(const DriverParameters& params)
{
  return driverTopic(ros::message_traits::datatype<M>(), params);
}

// The names of the topics the parameters switch on, in the order of the kinds.
inline std::vector<std::string> driverTopicNames(const DriverParameters& params)
{
  std::vector<std::string> names;
  forEachKind(DriverMessages(), [&](auto* kind) {
    const DriverTopic t = driverTopic<std::remove_pointer_t<decltype(kind)>>(params);
    if (!t.name.empty()) names.push_back(t.name);
  });
  return names;
}

}  // namespace radar_driver
