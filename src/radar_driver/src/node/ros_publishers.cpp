#include "radar_driver/ros_publishers.h"

namespace radar_driver
{

RosPublishers::RosPublishers(ros::NodeHandle& nh, const DriverParameters& params)
{
  const std::string& n = params.radar_num;
  radarPointPub_ = nh.advertise<radar_msgs::RadarTarget>("Radar_point_" + n, 10, true);
  if (params.od_sw == "old") trackPub_ = nh.advertise<radar_msgs::TrackingObj>("Radar_track_" + n, 10, true);
  if (params.od_sw == "new") odPub_ = nh.advertise<radar_msgs::OdArray>("Radar_od_" + n, 10, true);
  systemInfoPub_ = nh.advertise<radar_msgs::SystemInfo>("Radar_point_" + n + "_system_info", 10, true);
  systemStatePub_ = nh.advertise<radar_msgs::SystemStateWoPtp>("Radar_point_" + n + "_system_state", 10, true);
  systemStateNewPub_ = nh.advertise<radar_msgs::SystemStateNew>("Radar_point_" + n + "_System_State", 10, true);
  if (params.hm_sw == 1) heatMapPub_ = nh.advertise<radar_msgs::FloatVecType>("heatMap_" + n, 1000, true);
  rdInfoPub_ = nh.advertise<radar_msgs::RdInfo>("radar_info_" + n, 1000, true);
  occupiedGridPub_ = nh.advertise<radar_msgs::OccupiedGrid>("occupiedGrid_" + n, 100, true);
  processStatusPub_ = nh.advertise<radar_msgs::ProcessStatus>("process_status_" + n, 100, true);
  alarmStatusPub_ = nh.advertise<radar_msgs::AlarmStatus>("alarm_status_" + n, 100, true);
  installInfoPub_ = nh.advertise<radar_msgs::InstallInfo>("install_info_" + n, 100, true);
  rfStatusPub_ = nh.advertise<radar_msgs::RfStatus>("rf_status_" + n, 100, true);
}

}  // namespace radar_driver
