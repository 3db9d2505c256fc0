// The node's message sink: one publisher per topic of the radar.
#pragma once

#include <boost/shared_ptr.hpp>
#include <ros/ros.h>

#include <vector>

#include <radar_common/publish_message.h>

#include "radar_driver/driver_parameters.h"
#include "radar_driver/message_sink.h"

namespace radar_driver
{

class RosPublishers : public MessageSink
{
public:
  // Advertises the radar's topics; the object topic follows od_sw, the heat
  // map topic exists only with hm_sw 1, the raw frame topic only with
  // raw_frames 1 (and not when reading that topic). Replay at a rate above 1
  // gets queues sized for it. All but the raw frame topic are latched when
  // latch_topics is 1.
  // With `sharedMessages` every message goes out as a shared pointer to
  // const, which subscribers in the same process receive without
  // serialization: the one handed to publishShared, a copy of one handed to
  // publish. Without, every message is serialized as it is published.
  RosPublishers(ros::NodeHandle& nh, const DriverParameters& params, bool sharedMessages = false);

  void publish(const radar_msgs::RadarTarget& msg) override { send(radarPointPub_, msg); }
  void publish(const radar_msgs::TrackingObj& msg) override { send(trackPub_, msg); }
  void publish(const radar_msgs::OdArray& msg) override { send(odPub_, msg); }
  void publish(const radar_msgs::SystemInfo& msg) override { send(systemInfoPub_, msg); }
  void publish(const radar_msgs::SystemStateWoPtp& msg) override { send(systemStatePub_, msg); }
  void publish(const radar_msgs::SystemStateNew& msg) override { send(systemStateNewPub_, msg); }
  void publish(const radar_msgs::FloatVecType& msg) override { send(heatMapPub_, msg); }
  void publish(const radar_msgs::RdInfo& msg) override { send(rdInfoPub_, msg); }
  void publish(const radar_msgs::OccupiedGrid& msg) override { send(occupiedGridPub_, msg); }
  void publish(const radar_msgs::ProcessStatus& msg) override { send(processStatusPub_, msg); }
  void publish(const radar_msgs::AlarmStatus& msg) override { send(alarmStatusPub_, msg); }
  void publish(const radar_msgs::InstallInfo& msg) override { send(installInfoPub_, msg); }
  void publish(const radar_msgs::RfStatus& msg) override { send(rfStatusPub_, msg); }
  void publish(const radar_msgs::RawFrame& msg) override { send(rawPub_, msg); }
  void publishShared(const boost::shared_ptr<const radar_msgs::RadarTarget>& msg) override { share(radarPointPub_, msg); }
  void publishShared(const boost::shared_ptr<const radar_msgs::TrackingObj>& msg) override { share(trackPub_, msg); }
  void publishShared(const boost::shared_ptr<const radar_msgs::OdArray>& msg) override { share(odPub_, msg); }
  void publishShared(const boost::shared_ptr<const radar_msgs::SystemInfo>& msg) override { share(systemInfoPub_, msg); }
  void publishShared(const boost::shared_ptr<const radar_msgs::SystemStateWoPtp>& msg) override { share(systemStatePub_, msg); }
  void publishShared(const boost::shared_ptr<const radar_msgs::SystemStateNew>& msg) override { share(systemStateNewPub_, msg); }
  void publishShared(const boost::shared_ptr<const radar_msgs::FloatVecType>& msg) override { share(heatMapPub_, msg); }
  void publishShared(const boost::shared_ptr<const radar_msgs::RdInfo>& msg) override { share(rdInfoPub_, msg); }
  void publishShared(const boost::shared_ptr<const radar_msgs::OccupiedGrid>& msg) override { share(occupiedGridPub_, msg); }
  void publishShared(const boost::shared_ptr<const radar_msgs::ProcessStatus>& msg) override { share(processStatusPub_, msg); }
  void publishShared(const boost::shared_ptr<const radar_msgs::AlarmStatus>& msg) override { share(alarmStatusPub_, msg); }
  void publishShared(const boost::shared_ptr<const radar_msgs::InstallInfo>& msg) override { share(installInfoPub_, msg); }
  void publishShared(const boost::shared_ptr<const radar_msgs::RfStatus>& msg) override { share(rfStatusPub_, msg); }
  void publishShared(const boost::shared_ptr<const radar_msgs::RawFrame>& msg) override { share(rawPub_, msg); }

  // Every advertised topic, and the point topic alone.
  std::vector<ros::Publisher> publishers() const;
  const ros::Publisher& pointPublisher() const { return radarPointPub_; }

private:
  template <typename M>
  void send(ros::Publisher& pub, const M& msg)
  {
    if (pub) radar_common::publishMessage(pub, msg, sharedMessages_);
  }

  template <typename M>
  void share(ros::Publisher& pub, const boost::shared_ptr<const M>& msg)
  {
    if (!pub) return;
    if (sharedMessages_)
      pub.publish(msg);
    else
      pub.publish(*msg);
  }

  bool sharedMessages_ = false;

  ros::Publisher radarPointPub_;
  ros::Publisher trackPub_;
  ros::Publisher odPub_;
  ros::Publisher systemInfoPub_;
  ros::Publisher systemStatePub_;
  ros::Publisher systemStateNewPub_;
  ros::Publisher heatMapPub_;
  ros::Publisher rdInfoPub_;
  ros::Publisher occupiedGridPub_;
  ros::Publisher processStatusPub_;
  ros::Publisher alarmStatusPub_;
  ros::Publisher installInfoPub_;
  ros::Publisher rfStatusPub_;
  ros::Publisher rawPub_;
};

}  // namespace radar_driver
