// The node's message sink: one publisher per topic of the radar.
#pragma once

#include <array>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <ros/ros.h>

#include "radar_driver/driver_parameters.h"
#include "radar_driver/message_sink.h"

namespace radar_driver
{

class RosPublishers : public UniformSink<RosPublishers>
{
public:
  // Advertises the radar's topics (driverTopic); replay at a rate above 1
  // gets queues sized for it.
  // With `sharedMessages` every message goes out as the shared pointer to
  // const it came in, which subscribers in the same process receive without
  // serialization. Without, every message is serialized as it is published.
  RosPublishers(ros::NodeHandle& nh, const DriverParameters& params, bool sharedMessages = false);

  template <typename M>
  void take(const boost::shared_ptr<const M>& msg)
  {
    ros::Publisher& pub = publishers_[kindIndex<M>];
    if (!pub) return;
    if (sharedMessages_)
      pub.publish(msg);
    else
      pub.publish(*msg);
  }

  // Every advertised topic, and the point topic alone.
  std::vector<ros::Publisher> publishers() const;
  const ros::Publisher& pointPublisher() const { return publishers_[kindIndex<radar_msgs::RadarTarget>]; }

private:
  bool sharedMessages_ = false;
  std::array<ros::Publisher, kDriverMessageKinds> publishers_;
};

}  // namespace radar_driver
