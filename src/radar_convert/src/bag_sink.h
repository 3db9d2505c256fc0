// The driver's messages into a ROS bag, on the topics and with the
// connection headers a live driver's would have.
#pragma once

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

class BagSink : public MessageSink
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

  void publish(const radar_msgs::RadarTarget& msg) override;
  void publish(const radar_msgs::TrackingObj& msg) override { write(topics_.track, msg, true); }
  void publish(const radar_msgs::OdArray& msg) override { write(topics_.objects, msg, true); }
  void publish(const radar_msgs::SystemInfo& msg) override { write(topics_.systemInfo, msg, true); }
  void publish(const radar_msgs::SystemStateWoPtp& msg) override { write(topics_.systemState, msg, true); }
  void publish(const radar_msgs::SystemStateNew& msg) override { write(topics_.systemStateNew, msg, true); }
  void publish(const radar_msgs::FloatVecType& msg) override { write(topics_.heatMap, msg, true); }
  void publish(const radar_msgs::RdInfo& msg) override { write(topics_.rdInfo, msg, true); }
  void publish(const radar_msgs::OccupiedGrid& msg) override { write(topics_.grid, msg, true); }
  void publish(const radar_msgs::ProcessStatus& msg) override { write(topics_.processStatus, msg, true); }
  void publish(const radar_msgs::AlarmStatus& msg) override { write(topics_.alarmStatus, msg, true); }
  void publish(const radar_msgs::InstallInfo& msg) override { write(topics_.installInfo, msg, true); }
  void publish(const radar_msgs::RfStatus& msg) override { write(topics_.rfStatus, msg, true); }
  void publish(const radar_msgs::RawFrame& msg) override { write(topics_.raw, msg, false); }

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
  DriverTopics topics_;
  ros::Time time_ = ros::TIME_MIN;
  std::map<std::string, boost::shared_ptr<ros::M_string>> headers_;
  uint64_t messages_ = 0;
};

}  // namespace radar_driver
