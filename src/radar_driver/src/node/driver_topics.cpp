/*
 * Derives every topic name the driver uses for one radar number from its parameters. The optional
 * topics stay empty unless selected: track only when od_sw is "old", objects only when it is
 * "new", and heat map only when hm_sw is 1. Raw frames get a topic only when raw_frames is 1 and
 * receive_method is not "topic".
 */
#include "radar_driver/driver_topics.h"

#include <radar_common/radar_topics.h>

namespace radar_driver
{

DriverTopics driverTopics(const DriverParameters& params)
{
  const std::string& n = params.radar_num;
  DriverTopics t;
  t.points = radar_common::pointsTopic(n);
  if (params.od_sw == "old") t.track = radar_common::trackTopic(n);
  if (params.od_sw == "new") t.objects = radar_common::objectsTopic(n);
  t.systemInfo = radar_common::systemInfoTopic(n);
  t.systemState = radar_common::systemStateTopic(n);
  t.systemStateNew = radar_common::systemStateNewTopic(n);
  if (params.hm_sw == 1) t.heatMap = radar_common::heatMapTopic(n);
  t.rdInfo = radar_common::radarInfoTopic(n);
  t.grid = radar_common::gridTopic(n);
  t.processStatus = radar_common::processStatusTopic(n);
  t.alarmStatus = radar_common::alarmStatusTopic(n);
  t.installInfo = radar_common::installInfoTopic(n);
  t.rfStatus = radar_common::rfStatusTopic(n);
  if (params.raw_frames == 1 && params.receive_method != "topic") t.raw = radar_common::rawFramesTopic(n);
  return t;
}

}  // namespace radar_driver
