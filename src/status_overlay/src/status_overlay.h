// Status overlay node: one radar's receive statistics as overlay text.
#pragma once

#include <jsk_rviz_plugins/OverlayText.h>
#include <radar_msgs/RdInfo.h>
#include <ros/ros.h>

#include <string>

#include "status_text.h"

class Status_Overlay
{
public:
  Status_Overlay(ros::NodeHandle nh, ros::NodeHandle pnh);

  static void refreshRadarCnt(const radar_msgs::RdInfo& msg);

  static Status_Overlay* self;

private:
  void onRadarInfo(const radar_msgs::RdInfo& msg);

  std::string radarNum_;
  ros::Subscriber sub_;
  ros::Publisher pub_;
  jsk_rviz_plugins::OverlayText overlay_;
  StatusText text_;  // current text and gear name
};
