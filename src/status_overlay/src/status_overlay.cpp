#include "status_overlay.h"

#include <cstdio>
#include <cstdlib>

#include <radar_common/node_params.h>

Status_Overlay* Status_Overlay::self = nullptr;

Status_Overlay::Status_Overlay(ros::NodeHandle nh, ros::NodeHandle pnh)
{
  self = this;
  radar_common::textParam(pnh, "radar_num", radarNum_, "1");

  if (!radar_common::radarNumFitsTopic(radarNum_, "radar_info_" + radarNum_)) std::exit(1);

  sub_ = nh.subscribe("radar_info_" + radarNum_, 1000, &Status_Overlay::refreshRadarCnt);
  pub_ = nh.advertise<jsk_rviz_plugins::OverlayText>("status_overlay_" + radarNum_, 1000);
  printf("RD_%s status overlay: statistics from %s on %s\n", radarNum_.c_str(), sub_.getTopic().c_str(),
         pub_.getTopic().c_str());
  fflush(stdout);
}

void Status_Overlay::refreshRadarCnt(const radar_msgs::RdInfo& msg) { self->onRadarInfo(msg); }

void Status_Overlay::onRadarInfo(const radar_msgs::RdInfo& msg)
{
  fillOverlay(text_.update(msg, ros::Time::now()), overlay_);
  pub_.publish(overlay_);
}
