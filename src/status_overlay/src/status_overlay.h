// Status overlay node: one radar's receive statistics as overlay text.
#pragma once

#include <jsk_rviz_plugins/OverlayText.h>
#include <radar_msgs/RdInfo.h>
#include <ros/ros.h>
#include <visualization_msgs/Marker.h>

#include <string>

#include "status_text.h"

class Status_Overlay
{
public:
  Status_Overlay(ros::NodeHandle nh, ros::NodeHandle pnh);
  // With `sharedMessages` (a nodelet) the overlay is not
  // Status_Overlay::self: it takes the statistics as shared pointers and
  // publishes every text and marker as a new shared pointer to const,
  // sharing nothing with other overlays in its process. A radar number that
  // names no topic then leaves it idle instead of ending the process.
  Status_Overlay(ros::NodeHandle nh, ros::NodeHandle pnh, bool sharedMessages);

  static void refreshRadarCnt(const radar_msgs::RdInfo& msg);

  static Status_Overlay* self;

private:
  void onRadarInfo(const radar_msgs::RdInfo& msg);
  void onSharedRadarInfo(const radar_msgs::RdInfo::ConstPtr& msg);
  void setUpMarker(ros::NodeHandle& nh, ros::NodeHandle& pnh);
  void checkStale(const ros::WallTimerEvent&);

  std::string radarNum_;
  ros::Publisher pub_;
  jsk_rviz_plugins::OverlayText overlay_;
  StatusText text_;  // current text and gear name

  // The same text as a marker for plain RViz, on "status_marker_" + N.
  ros::Publisher markerPub_;
  visualization_msgs::Marker marker_;
  std::string markerFrame_;
  double markerTextSize_ = 0.6;
  ros::WallTime lastInfo_;  // zero until the first statistics
  bool sharedMessages_ = false;
  // Last, so destroyed first: a nodelet being unloaded waits here for a
  // callback running on a worker thread before the members above go.
  ros::WallTimer staleTimer_;
  ros::Subscriber sub_;
};
