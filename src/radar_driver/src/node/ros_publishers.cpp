#include "radar_driver/ros_publishers.h"

#include <algorithm>
#include <cmath>

namespace radar_driver
{

namespace
{

// A replay faster than the radar fills the queues faster: they then hold
// about a second of a 100 Hz stream at that rate, so a subscriber that keeps
// up on average loses nothing to a moment's delay.
int queueFor(const DriverParameters& params, int queue)
{
  if (params.replay_file.empty()) return queue;
  const double rate = std::min(std::max(params.replay_rate, 1.0), 100.0);
  return std::max(queue, static_cast<int>(std::ceil(100 * rate)));
}

}  // namespace

RosPublishers::RosPublishers(ros::NodeHandle& nh, const DriverParameters& params)
{
  const std::string& n = params.radar_num;
  auto q = [&](int queue) { return queueFor(params, queue); };
  radarPointPub_ = nh.advertise<radar_msgs::RadarTarget>("Radar_point_" + n, q(10), true);
  if (params.od_sw == "old") trackPub_ = nh.advertise<radar_msgs::TrackingObj>("Radar_track_" + n, q(10), true);
  if (params.od_sw == "new") odPub_ = nh.advertise<radar_msgs::OdArray>("Radar_od_" + n, q(10), true);
  systemInfoPub_ = nh.advertise<radar_msgs::SystemInfo>("Radar_point_" + n + "_system_info", q(10), true);
  systemStatePub_ = nh.advertise<radar_msgs::SystemStateWoPtp>("Radar_point_" + n + "_system_state", q(10), true);
  systemStateNewPub_ = nh.advertise<radar_msgs::SystemStateNew>("Radar_point_" + n + "_System_State", q(10), true);
  if (params.hm_sw == 1) heatMapPub_ = nh.advertise<radar_msgs::FloatVecType>("heatMap_" + n, q(1000), true);
  rdInfoPub_ = nh.advertise<radar_msgs::RdInfo>("radar_info_" + n, q(1000), true);
  occupiedGridPub_ = nh.advertise<radar_msgs::OccupiedGrid>("occupiedGrid_" + n, q(100), true);
  processStatusPub_ = nh.advertise<radar_msgs::ProcessStatus>("process_status_" + n, q(100), true);
  alarmStatusPub_ = nh.advertise<radar_msgs::AlarmStatus>("alarm_status_" + n, q(100), true);
  installInfoPub_ = nh.advertise<radar_msgs::InstallInfo>("install_info_" + n, q(100), true);
  rfStatusPub_ = nh.advertise<radar_msgs::RfStatus>("rf_status_" + n, q(100), true);
  // Not latched: a recorder that connects late must not get an old frame as
  // if it were new.
  if (params.raw_frames == 1 && params.receive_method != "topic")
    rawPub_ = nh.advertise<radar_msgs::RawFrame>("radar_raw_" + n, q(10), false);
}

std::vector<ros::Publisher> RosPublishers::publishers() const
{
  std::vector<ros::Publisher> all;
  for (const ros::Publisher* p : {&radarPointPub_, &trackPub_, &odPub_, &systemInfoPub_, &systemStatePub_,
                                  &systemStateNewPub_, &heatMapPub_, &rdInfoPub_, &occupiedGridPub_,
                                  &processStatusPub_, &alarmStatusPub_, &installInfoPub_, &rfStatusPub_, &rawPub_})
    if (*p) all.push_back(*p);
  return all;
}

}  // namespace radar_driver
