/*
 * Maps a message datatype string to the topic name and queue size the driver publishes it on,
 * using the configured radar number and switches. A row whose condition is false yields a topic
 * with no name set, so that kind is not advertised.
 */
#include "radar_driver/driver_topics.h"

#include <functional>
#include <map>

#include <radar_common/radar_topics.h>

namespace radar_driver
{

namespace
{

using TopicRule = std::function<DriverTopic(const DriverParameters&)>;

// When `when` is false, the name is not assigned and only the queue is set.
DriverTopic topic(const std::string& name, int queue, bool when = true)
{
  DriverTopic t;
  if (when) t.name = name;
  t.queue = queue;
  return t;
}

// One row per message kind.
const std::map<std::string, TopicRule>& topicTable()
{
  using namespace radar_common;
  // The table is built once, on the first call, and every later lookup shares it.
  static const std::map<std::string, TopicRule> table = {
      {"radar_msgs/RadarTarget", [](const DriverParameters& p) { return topic(pointsTopic(p.radar_num), 10); }},
      {"radar_msgs/TrackingObj",
       [](const DriverParameters& p) { return topic(trackTopic(p.radar_num), 10, p.od_sw == "old"); }},
      {"radar_msgs/OdArray",
       [](const DriverParameters& p) { return topic(objectsTopic(p.radar_num), 10, p.od_sw == "new"); }},
      {"radar_msgs/SystemInfo", [](const DriverParameters& p) { return topic(systemInfoTopic(p.radar_num), 10); }},
      {"radar_msgs/SystemStateWoPtp",
       [](const DriverParameters& p) { return topic(systemStateTopic(p.radar_num), 10); }},
      {"radar_msgs/SystemStateNew",
       [](const DriverParameters& p) { return topic(systemStateNewTopic(p.radar_num), 10); }},
      {"radar_msgs/FloatVecType",
       [](const DriverParameters& p) { return topic(heatMapTopic(p.radar_num), 1000, p.hm_sw == 1); }},
      {"radar_msgs/RdInfo", [](const DriverParameters& p) { return topic(radarInfoTopic(p.radar_num), 1000); }},
      {"radar_msgs/OccupiedGrid", [](const DriverParameters& p) { return topic(gridTopic(p.radar_num), 100); }},
      {"radar_msgs/ProcessStatus",
       [](const DriverParameters& p) { return topic(processStatusTopic(p.radar_num), 100); }},
      {"radar_msgs/AlarmStatus", [](const DriverParameters& p) { return topic(alarmStatusTopic(p.radar_num), 100); }},
      {"radar_msgs/InstallInfo", [](const DriverParameters& p) { return topic(installInfoTopic(p.radar_num), 100); }},
      {"radar_msgs/RfStatus", [](const DriverParameters& p) { return topic(rfStatusTopic(p.radar_num), 100); }},
      // Never latched: a recorder that connects late must not get an old
      // frame as if it were new.
      {"radar_msgs/RawFrame",
       [](const DriverParameters& p) {
         // Raw frames are advertised only with raw_frames 1 and a receive method other than
         // "topic". This matches the decoder's own rawFrames_ condition.
         DriverTopic t = topic(rawFramesTopic(p.radar_num), 10, p.raw_frames == 1 && p.receive_method != "topic");
         t.latchable = false;
         return t;
       }},
  };
  return table;
}

}  // namespace

DriverTopic driverTopic(const std::string& datatype, const DriverParameters& params)
{
  const auto row = topicTable().find(datatype);
  // An unknown datatype gives an unnamed topic with queue 10. The row's rule is not run for it.
  return row == topicTable().end() ? DriverTopic{"", 10, false} : row->second(params);
}

}  // namespace radar_driver
