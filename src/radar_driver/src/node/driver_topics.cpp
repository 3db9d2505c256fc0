#include "radar_driver/driver_topics.h"

namespace radar_driver
{

DriverTopics driverTopics(const DriverParameters& params)
{
  const std::string& n = params.radar_num;
  DriverTopics t;
  t.points = "Radar_point_" + n;
  if (params.od_sw == "old") t.track = "Radar_track_" + n;
  if (params.od_sw == "new") t.objects = "Radar_od_" + n;
  t.systemInfo = "Radar_point_" + n + "_system_info";
  t.systemState = "Radar_point_" + n + "_system_state";
  t.systemStateNew = "Radar_point_" + n + "_System_State";
  if (params.hm_sw == 1) t.heatMap = "heatMap_" + n;
  t.rdInfo = "radar_info_" + n;
  t.grid = "occupiedGrid_" + n;
  t.processStatus = "process_status_" + n;
  t.alarmStatus = "alarm_status_" + n;
  t.installInfo = "install_info_" + n;
  t.rfStatus = "rf_status_" + n;
  if (params.raw_frames == 1 && params.receive_method != "topic") t.raw = "radar_raw_" + n;
  return t;
}

}  // namespace radar_driver
