/*
 * Runs one radar's point viewer. The constructor reads the parameters, calibration and limits,
 * advertises the clouds, broadcasts the mounting frame and subscribes last. Each RadarTarget then
 * passes through buildRadarClouds into the reused clouds_. The clouds are published in the vehicle
 * frame, either into reused member messages or, in shared mode, as new shared messages. Frames
 * with points in the watched area feed AreaRate, and the rate is printed. In standalone mode, a
 * static callback reaches the instance through self.
 */
#include "radar_pointcloud_show.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include <radar_common/node_params.h>
#include <radar_common/radar_topics.h>

#include "radar_common/calibration_choice.h"
#include "point_viewer/cloud_message.h"
#include "point_viewer/mounting_frame.h"
#include "radar_common/radar_calibration.h"

// Set only by a standalone viewer, and dereferenced by the static callback refreshRadarTargets.
Radar_PointCloud_Show* Radar_PointCloud_Show::self = nullptr;

namespace
{
// Frame of every published cloud, and the parent of the broadcast mounting frame.
const char kCloudFrame[] = "car";
}

Radar_PointCloud_Show::Radar_PointCloud_Show(ros::NodeHandle nh, ros::NodeHandle pnh)
  : Radar_PointCloud_Show(nh, pnh, false)
{
}

Radar_PointCloud_Show::Radar_PointCloud_Show(ros::NodeHandle nh, ros::NodeHandle pnh, bool sharedMessages)
  : sharedMessages_(sharedMessages)
{
  // A nodelet leaves self untouched, so several viewers in one process do not overwrite one
  // another's pointer.
  if (!sharedMessages_) self = this;

  radar_common::textParam(pnh, "radar_num", radarNum_, "1");
  // The radar number must give a valid points topic. A standalone node then ends the process,
  // while a nodelet returns with nothing advertised or subscribed.
  if (!radar_common::radarNumFitsTopic(radarNum_, radar_common::pointsTopic(radarNum_)))
  {
    if (!sharedMessages_) std::exit(1);
    return;
  }
  radar_common::textParam(pnh, "radar_pcl_v_sw", settings_.velocitySwitch, "off");
  radar_common::textParam(pnh, "radar_pcl_vld_sw", settings_.validitySwitch, "off");
  radar_common::textParam(pnh, "radar_pcl_extreme_sw", settings_.extremeSwitch, "off");
  radar_common::textParam(pnh, "area_check_sw", areaSwitch_, "off");
  radar_common::numberParam(pnh, "filter_v", settings_.filterV, 0.0f);
  radar_common::numberParam(pnh, "valid_flg_list", settings_.validFlgList, std::vector<int>());
  readAreaParameters(pnh);

  std::cout << "RD_" << radarNum_ << " PointCloud valid flag list: ";
  for (const int v : settings_.validFlgList) std::cout << v << "\t";
  std::cout << std::endl;

  readCalibration(pnh);

  radar_common::numberParam(pnh, "elev_lim", settings_.elevLimit, 360.0f);
  radar_common::numberParam(pnh, "z_p_lim", settings_.zMax, 60.0f);
  radar_common::numberParam(pnh, "z_m_lim", settings_.zMin, -60.0f);
  radar_common::textParam(pnh, "mounting_tf_sw", mountingTfSwitch_, "on");

  // Printed only after every setting is read, so the line shows the final calibration and limits.
  printConfiguration();

  const std::string cloudTopic = radar_common::targetCloudTopic(radarNum_);
  allPub_ = nh.advertise<sensor_msgs::PointCloud2>(cloudTopic, 100);
  // The filtered and extreme publishers exist only when their switches are exactly "on", and
  // onRadarTargets checks the same switches before publishing on them.
  if (switchIsOn(settings_.velocitySwitch) || switchIsOn(settings_.validitySwitch))
    filteredPub_ = nh.advertise<sensor_msgs::PointCloud2>(cloudTopic + "_filtered", 100);
  if (switchIsOn(settings_.extremeSwitch))
    extremePub_ = nh.advertise<sensor_msgs::PointCloud2>(cloudTopic + "_extreme", 100);
  broadcastMountingFrame();
  // Subscribed last: in a nodelet manager the callback may run at once on
  // another thread, and it publishes on the publishers above.
  if (sharedMessages_)
    sub_ = nh.subscribe(radar_common::pointsTopic(radarNum_), 1000, &Radar_PointCloud_Show::onSharedRadarTargets, this);
  else
    sub_ = nh.subscribe(radar_common::pointsTopic(radarNum_), 1000, &Radar_PointCloud_Show::refreshRadarTargets);
}

// The frame the driver stamps on this radar's points, placed in the vehicle
// frame where the calibration moves them, so that tf carries a RadarTarget
// point to the same place as this viewer's clouds.
void Radar_PointCloud_Show::broadcastMountingFrame()
{
  const std::string radarFrame = "RD_" + radarNum_;
  if (!switchIsOn(mountingTfSwitch_))
  {
    if (!switchIsOff(mountingTfSwitch_))
      printf("RD_%s mounting_tf_sw is \"%s\", not \"on\" or \"off\"; frame %s is not broadcast\n",
             radarNum_.c_str(), mountingTfSwitch_.c_str(), radarFrame.c_str());
    fflush(stdout);
    return;
  }
  // Holding the shared broadcaster keeps it, and the frames it latches, alive for as long as this
  // viewer lives.
  staticFrames_ = StaticFrames::shared();
  staticFrames_->send(mountingFrame(settings_.calibration, kCloudFrame, radarFrame, ros::Time::now()));
  printf("RD_%s point viewer: static transform %s -> %s on /tf_static\n", radarNum_.c_str(), kCloudFrame,
         radarFrame.c_str());
  fflush(stdout);
}

void Radar_PointCloud_Show::readAreaParameters(ros::NodeHandle& pnh)
{
  // Both parameters are read even when the switch is off, but the results matter only when it is
  // on.
  const bool haveWindow = radar_common::numberParam(pnh, "area_freq_check", areaWindow_);
  const bool haveLimits = radar_common::numberParam(pnh, "area_limit", areaLimits_);
  if (!switchIsOn(areaSwitch_)) return;

  std::string problem;
  if (!haveWindow)
    problem = "parameter area_freq_check is not set";
  else if (areaWindow_ < 1)
    problem = "area_freq_check must be at least 1, got " + std::to_string(areaWindow_);
  else if (!haveLimits || areaLimits_.size() < 4)
    problem = "area_limit needs four values (x min, x max, y min, y max)";

  // Any problem leaves settings_.areaCheck false, so buildRadarClouds never counts the area.
  if (!problem.empty())
  {
    printf("RD_%s area check off: %s\n", radarNum_.c_str(), problem.c_str());
    return;
  }
  settings_.areaCheck = true;
  for (int i = 0; i < 4; ++i) settings_.areaLimit[i] = static_cast<float>(areaLimits_[i]);
  areaHistory_ = AreaRate(areaWindow_);
}

void Radar_PointCloud_Show::readCalibration(ros::NodeHandle& pnh)
{
  radar_common::textParam(pnh, "calib_file_path", calibPath_, "default.conf");
  RadarCalibConfigSet_ set;
  readRadarCalibrationConfig(calibPath_.c_str(), &set);

  std::string problem;
  // selectCalibration sets the calibration in both cases. On failure it is the identity and only a
  // message reports it, so the node keeps running.
  if (!selectCalibration(set, radarNum_, settings_.calibration, problem))
    printf("RD_%s %s in %s, using the identity calibration\n", radarNum_.c_str(), problem.c_str(),
           calibPath_.c_str());
}

void Radar_PointCloud_Show::printConfiguration() const
{
  const RadarCalibConfig_& c = settings_.calibration;
  printf("RD_%s point viewer: calibration x %g y %g z %g m, yaw %g pitch %g roll %g rad; "
         "z from %g to %g m, |elevation| up to %g deg; velocity filter %s (%g m/s), validity filter %s, "
         "extreme cloud %s, area check %s\n",
         radarNum_.c_str(), c.x, c.y, c.z, c.yaw, c.pitch, c.roll, settings_.zMin, settings_.zMax,
         settings_.elevLimit, settings_.velocitySwitch.c_str(), settings_.filterV,
         settings_.validitySwitch.c_str(), settings_.extremeSwitch.c_str(), settings_.areaCheck ? "on" : "off");
  fflush(stdout);
}

void Radar_PointCloud_Show::refreshRadarTargets(const radar_msgs::RadarTarget& msg) { self->onRadarTargets(msg); }

void Radar_PointCloud_Show::onSharedRadarTargets(const radar_msgs::RadarTarget::ConstPtr& msg)
{
  onRadarTargets(*msg);
}

void Radar_PointCloud_Show::onRadarTargets(const radar_msgs::RadarTarget& msg)
{
  buildRadarClouds(msg, settings_, clouds_);
  // buildRadarClouds reads only what every array holds, and a shortfall against targetNum is
  // reported at most once every 5 s.
  if (clouds_.pointsRead < msg.targetNum)
    ROS_WARN_THROTTLE(5.0, "RD_%s: RadarTarget announces %u points but its arrays hold only %zu; showing those",
                      radarNum_.c_str(), msg.targetNum, clouds_.pointsRead);

  // Every cloud carries the incoming message's stamp, so subscribers can match it to the radar
  // frame that produced it.
  publishCloud(allPub_, clouds_.all, allMsg_, msg.header.stamp);
  if (switchIsOn(settings_.velocitySwitch) || switchIsOn(settings_.validitySwitch))
    publishCloud(filteredPub_, clouds_.filtered, filteredMsg_, msg.header.stamp);
  if (switchIsOn(settings_.extremeSwitch)) publishCloud(extremePub_, clouds_.extreme, extremeMsg_, msg.header.stamp);

  if (settings_.areaCheck)
  {
    currentStamp_ = msg.header.stamp;
    // The rate counts only frames after the first, and only those with at least one point in the
    // area; a zero previous stamp marks the first message.
    if (previousStamp_ > ros::Time(0) && clouds_.areaCount > 0) areaFreqCheck2D(currentStamp_);
    previousStamp_ = msg.header.stamp;
  }
}

void Radar_PointCloud_Show::publishCloud(ros::Publisher& pub, const RadarCloud& cloud, sensor_msgs::PointCloud2& msg,
                                         const ros::Time& stamp)
{
  if (sharedMessages_)
  {
    // A new message each time: subscribers in this process keep it.
    sensor_msgs::PointCloud2Ptr fresh(new sensor_msgs::PointCloud2);
    fillCloudMessage(cloud, kCloudFrame, stamp, *fresh);
    pub.publish(sensor_msgs::PointCloud2ConstPtr(fresh));
    return;
  }
  // Standalone mode refills the member message passed in, one for each kind of cloud, instead of
  // making a new one for every frame.
  fillCloudMessage(cloud, kCloudFrame, stamp, msg);
  pub.publish(msg);
}

void Radar_PointCloud_Show::areaFreqCheck2D(ros::Time stamp)
{
  // The first counted frame prints a rate that is not a number, because AreaRate then holds only
  // one stamp.
  const float rate = areaHistory_.add(stamp.toSec());
  // The escape sequences print the line in bold green and then reset the colour.
  printf("\e[0m\e[1;32m%s%s%s%f%s\e[0m", ">>>\tRadar ", radarNum_.c_str(), " udp frequency of the area is: ", rate,
         "\n");
  fflush(stdout);
}
