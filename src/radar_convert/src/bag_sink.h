// The driver's messages into a ROS bag, on the topics and with the
// connection headers a live driver's would have.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include <ros/message_traits.h>

#include "bag_writer.h"

#include "radar_driver/driver_topics.h"
#include "radar_driver/message_sink.h"

namespace radar_driver
{

class BagSink : public UniformSink<BagSink>
{
public:
  // `bag` may be null: then the messages only reach onPoints. Topics are
  // the driver's, under `topicNamespace` when it is not empty.
  BagSink(BagWriter* bag, const DriverParameters& params, const std::string& topicNamespace);

  // Bag time of the messages that follow: the capture time of the datagram
  // being decoded, as a recorder would have received them.
  void setTime(const ros::Time& time) { time_ = time; }
  // Gets every RadarTarget after it went into the bag (clouds, PCD files).
  std::function<void(const radar_msgs::RadarTarget&)> onPoints;

  template <typename M>
  void take(const boost::shared_ptr<const M>& msg)
  {
    const DriverTopic& topic = topics_[kindIndex<M>];
    write(topic.name, *msg, topic.latchable);
    if constexpr (std::is_same<M, radar_msgs::RadarTarget>::value)
      if (onPoints) onPoints(*msg);
  }

  // Writes `msg` on `topic` (already in the namespace; empty: nowhere).
  template <typename M>
  void write(const std::string& topic, const M& msg, bool latched)
  {
    if (topic.empty() || bag_ == nullptr) return;
    boost::shared_ptr<ros::M_string>& header = headers_[topic];
    if (!header) header = connectionHeader(ros::message_traits::datatype(msg), ros::message_traits::md5sum(msg),
                                           ros::message_traits::definition(msg), latched);
    bag_->write(topic, time_, msg, header);
    ++messages_;
  }

  // A topic name of the driver's namespace.
  std::string inNamespace(const std::string& topic) const;
  uint64_t messages() const { return messages_; }

private:
  static boost::shared_ptr<ros::M_string> connectionHeader(const std::string& type, const std::string& md5,
                                                         const std::string& definition, bool latched);

  BagWriter* bag_;
  std::string namespace_;
  std::array<DriverTopic, kDriverMessageKinds> topics_;  // names in the namespace
  ros::Time time_ = ros::TIME_MIN;
  std::map<std::string, boost::shared_ptr<ros::M_string>> headers_;
  uint64_t messages_ = 0;
};

}  // namespace radar_driver
