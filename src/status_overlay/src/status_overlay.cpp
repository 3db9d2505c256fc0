/*
 * Shows one radar's receive statistics. The constructor reads radar_num and advertises the overlay
 * text topic. Through setUpMarker it also advertises the marker topic and starts a one-second
 * stale timer, and only then does it subscribe to the radar's info topic. Each RdInfo goes through
 * onRadarInfo, which rebuilds the text in text_, publishes the overlay and the marker, and stamps
 * lastInfo_. checkStale republishes a red copy of the marker while no statistics have arrived for
 * kStaleAfterSec. A plain node receives through the static refreshRadarCnt via self; a nodelet
 * receives through the member onSharedRadarInfo.
 */
#include "status_overlay.h"

#include <cstdio>
#include <cstdlib>

#include <radar_common/calibration_choice.h>
#include <radar_common/node_params.h>
#include <radar_common/publish_message.h>
#include <radar_common/radar_calibration.h>
#include <radar_common/radar_topics.h>

#include "status_marker.h"

namespace
{
// Statistics older than this turn the marker stale.
const double kStaleAfterSec = 3.0;
}  // namespace

Status_Overlay* Status_Overlay::self = nullptr;

Status_Overlay::Status_Overlay(ros::NodeHandle nh, ros::NodeHandle pnh) : Status_Overlay(nh, pnh, false) {}

Status_Overlay::Status_Overlay(ros::NodeHandle nh, ros::NodeHandle pnh, bool sharedMessages)
  : sharedMessages_(sharedMessages)
{
  // A later non-shared instance takes self over from an earlier one.
  if (!sharedMessages_) self = this;
  radar_common::textParam(pnh, "radar_num", radarNum_, "1");

  if (!radar_common::radarNumFitsTopic(radarNum_, radar_common::radarInfoTopic(radarNum_)))
  {
    if (!sharedMessages_) std::exit(1);
    return;
  }

  const std::string infoTopic = radar_common::radarInfoTopic(radarNum_);
  pub_ = nh.advertise<jsk_rviz_plugins::OverlayText>("status_overlay_" + radarNum_, 1000);
  printf("RD_%s status overlay: statistics from %s on %s\n", radarNum_.c_str(), nh.resolveName(infoTopic).c_str(),
         pub_.getTopic().c_str());
  setUpMarker(nh, pnh);
  // Subscribed last: in a nodelet manager the callback may run at once on
  // another thread, and it uses the publishers and the marker above.
  if (sharedMessages_)
    sub_ = nh.subscribe(infoTopic, 1000, &Status_Overlay::onSharedRadarInfo, this);
  else
    sub_ = nh.subscribe(infoTopic, 1000, &Status_Overlay::refreshRadarCnt);
  // Flushes the startup lines so they appear at once even when stdout is a file or pipe.
  fflush(stdout);
}

void Status_Overlay::setUpMarker(ros::NodeHandle& nh, ros::NodeHandle& pnh)
{
  std::string calibPath;
  radar_common::textParam(pnh, "calib_file_path", calibPath, "");
  radar_common::textParam(pnh, "marker_frame", markerFrame_, "car");
  radar_common::numberParam(pnh, "marker_text_size", markerTextSize_, 0.6);

  RadarCalibConfig_ mounting;
  bool mounted = false;
  if (!calibPath.empty())
  {
    RadarCalibConfigSet_ set;
    readRadarCalibrationConfig(calibPath.c_str(), &set);
    std::string problem;
    // On failure selectCalibration fills problem, which is printed, and the marker still goes up
    // above the frame origin.
    mounted = selectCalibration(set, radarNum_, mounting, problem);
    if (!mounted)
      printf("RD_%s status marker: %s in %s; the text stands above the %s origin\n", radarNum_.c_str(),
             problem.c_str(), calibPath.c_str(), markerFrame_.c_str());
  }
  // The text starts empty; the marker is first published by onRadarInfo, since checkStale waits
  // for lastInfo_.
  fillStatusMarker("", markerFrame_, radarNum_, statusMarkerPosition(mounted ? &mounting : nullptr), markerTextSize_,
                   marker_);
  markerPub_ = nh.advertise<visualization_msgs::Marker>("status_marker_" + radarNum_, 10);
  printf("RD_%s status marker: %s in frame %s at (%g, %g, %g) m\n", radarNum_.c_str(), markerPub_.getTopic().c_str(),
         markerFrame_.c_str(), marker_.pose.position.x, marker_.pose.position.y, marker_.pose.position.z);
  // A wall timer, matching lastInfo_, so staleness follows wall time even when ROS time is
  // simulated.
  staleTimer_ = nh.createWallTimer(ros::WallDuration(1.0), &Status_Overlay::checkStale, this);
}

void Status_Overlay::checkStale(const ros::WallTimerEvent&)
{
  if (lastInfo_.isZero()) return;
  const double silent = (ros::WallTime::now() - lastInfo_).toSec();
  // With a 1 s timer, a marker last refreshed 3.2 s ago turns red on the next tick, and again on
  // every tick after with a growing count.
  if (silent < kStaleAfterSec) return;
  // Works on a copy so marker_ keeps its cyan colour for the next fresh statistics.
  visualization_msgs::Marker stale = marker_;
  stale.text = staleMarkerText(markerText(text_.text()), silent);
  markStale(stale);
  radar_common::publishMessage(markerPub_, stale, sharedMessages_);
}

void Status_Overlay::refreshRadarCnt(const radar_msgs::RdInfo& msg) { self->onRadarInfo(msg); }

void Status_Overlay::onSharedRadarInfo(const radar_msgs::RdInfo::ConstPtr& msg) { onRadarInfo(*msg); }

void Status_Overlay::onRadarInfo(const radar_msgs::RdInfo& msg)
{
  // When update ignores a message (timeSyncStatus not 0 or 1), the previous text is republished
  // unchanged and lastInfo_ still moves on.
  fillOverlay(text_.update(msg, ros::Time::now()), overlay_);
  radar_common::publishMessage(pub_, overlay_, sharedMessages_);
  lastInfo_ = ros::WallTime::now();
  marker_.text = markerText(text_.text());
  radar_common::publishMessage(markerPub_, marker_, sharedMessages_);
}
