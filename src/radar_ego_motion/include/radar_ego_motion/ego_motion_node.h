// The ego-motion node: the radars' RadarTarget messages in; per-radar and
// fused velocity estimates, labelled clouds and /diagnostics out. Everything
// is wired through the two node handles it is given, so that a nodelet can
// hold one as well as a program.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <diagnostic_updater/diagnostic_updater.h>
#include <geometry_msgs/TwistWithCovarianceStamped.h>
#include <radar_msgs/ProcessStatus.h>
#include <radar_msgs/RadarTarget.h>
#include <radar_msgs/RdInfo.h>
#include <ros/ros.h>
#include <sensor_msgs/PointCloud2.h>

#include "radar_ego_motion/ego_motion_core.h"

namespace radar_ego_motion
{

class EgoMotionNode
{
public:
  EgoMotionNode(ros::NodeHandle nh, ros::NodeHandle pnh);
  // With `sharedMessages` (a nodelet) every estimate and cloud is published
  // as a new shared pointer to const, so that subscribers in the process get
  // it without serialization; a radar number that names no topic then
  // leaves the node idle instead of ending the process.
  EgoMotionNode(ros::NodeHandle nh, ros::NodeHandle pnh, bool sharedMessages);

private:
  CoreSettings readSettings(ros::NodeHandle& pnh);
  std::vector<RadarSetup> readRadars(ros::NodeHandle& pnh);
  void printConfiguration() const;

  void onPoints(std::size_t radar, const radar_msgs::RadarTarget::ConstPtr& msg);
  void onRadarInfo(std::size_t radar, const radar_msgs::RdInfo::ConstPtr& msg);
  void onProcessStatus(std::size_t radar, const radar_msgs::ProcessStatus::ConstPtr& msg);
  void onTimer(const ros::SteadyTimerEvent& event);
  void publishFused(const std::vector<FusedEstimate>& fused);

  std::string calibPath_;
  std::unique_ptr<EgoMotionCore> core_;
  diagnostic_updater::Updater updater_;

  ros::Publisher vehiclePub_;
  std::vector<ros::Publisher> radarPubs_, cloudPubs_;
  std::vector<ros::Subscriber> subscribers_;
  ros::SteadyTimer timer_;

  std::vector<bool> processStatusSeen_;  // the radar sends process status, so its car speed is real
  ros::SteadyTime pendingSince_;

  std::vector<uint8_t> labels_;
  std::vector<FusedEstimate> fused_;
  geometry_msgs::TwistWithCovarianceStamped twist_;
  sensor_msgs::PointCloud2 cloud_;
  bool sharedMessages_ = false;
  bool idle_ = false;  // a radar number that names no topic, in a nodelet
};

}  // namespace radar_ego_motion
