// Where the driver's messages go: ROS publishers in the node, anything else
// (a fuzzer, a benchmark) without a master.
#pragma once

#include <boost/shared_ptr.hpp>

#include <radar_msgs/AlarmStatus.h>
#include <radar_msgs/FloatVecType.h>
#include <radar_msgs/InstallInfo.h>
#include <radar_msgs/OccupiedGrid.h>
#include <radar_msgs/OdArray.h>
#include <radar_msgs/ProcessStatus.h>
#include <radar_msgs/RadarTarget.h>
#include <radar_msgs/RawFrame.h>
#include <radar_msgs/RdInfo.h>
#include <radar_msgs/RfStatus.h>
#include <radar_msgs/SystemInfo.h>
#include <radar_msgs/SystemStateNew.h>
#include <radar_msgs/SystemStateWoPtp.h>
#include <radar_msgs/TrackingObj.h>

namespace radar_driver
{

class MessageSink
{
public:
  virtual ~MessageSink() = default;
  virtual void publish(const radar_msgs::RadarTarget& msg) = 0;
  virtual void publish(const radar_msgs::TrackingObj& msg) = 0;
  virtual void publish(const radar_msgs::OdArray& msg) = 0;
  virtual void publish(const radar_msgs::SystemInfo& msg) = 0;
  virtual void publish(const radar_msgs::SystemStateWoPtp& msg) = 0;
  virtual void publish(const radar_msgs::SystemStateNew& msg) = 0;
  virtual void publish(const radar_msgs::FloatVecType& msg) = 0;
  virtual void publish(const radar_msgs::RdInfo& msg) = 0;
  virtual void publish(const radar_msgs::OccupiedGrid& msg) = 0;
  virtual void publish(const radar_msgs::ProcessStatus& msg) = 0;
  virtual void publish(const radar_msgs::AlarmStatus& msg) = 0;
  virtual void publish(const radar_msgs::InstallInfo& msg) = 0;
  virtual void publish(const radar_msgs::RfStatus& msg) = 0;
  // The datagrams of a complete frame (parameter raw_frames 1).
  virtual void publish(const radar_msgs::RawFrame& /*msg*/) {}

  // The same messages handed over for good: the caller never changes them
  // again, so a sink may keep them. A sink that is done with a message when
  // publish returns need not override these.
  virtual void publishShared(const boost::shared_ptr<const radar_msgs::RadarTarget>& msg) { publish(*msg); }
  virtual void publishShared(const boost::shared_ptr<const radar_msgs::TrackingObj>& msg) { publish(*msg); }
  virtual void publishShared(const boost::shared_ptr<const radar_msgs::OdArray>& msg) { publish(*msg); }
  virtual void publishShared(const boost::shared_ptr<const radar_msgs::SystemInfo>& msg) { publish(*msg); }
  virtual void publishShared(const boost::shared_ptr<const radar_msgs::SystemStateWoPtp>& msg) { publish(*msg); }
  virtual void publishShared(const boost::shared_ptr<const radar_msgs::SystemStateNew>& msg) { publish(*msg); }
  virtual void publishShared(const boost::shared_ptr<const radar_msgs::FloatVecType>& msg) { publish(*msg); }
  virtual void publishShared(const boost::shared_ptr<const radar_msgs::RdInfo>& msg) { publish(*msg); }
  virtual void publishShared(const boost::shared_ptr<const radar_msgs::OccupiedGrid>& msg) { publish(*msg); }
  virtual void publishShared(const boost::shared_ptr<const radar_msgs::ProcessStatus>& msg) { publish(*msg); }
  virtual void publishShared(const boost::shared_ptr<const radar_msgs::AlarmStatus>& msg) { publish(*msg); }
  virtual void publishShared(const boost::shared_ptr<const radar_msgs::InstallInfo>& msg) { publish(*msg); }
  virtual void publishShared(const boost::shared_ptr<const radar_msgs::RfStatus>& msg) { publish(*msg); }
  virtual void publishShared(const boost::shared_ptr<const radar_msgs::RawFrame>& msg) { publish(*msg); }
};

}  // namespace radar_driver
