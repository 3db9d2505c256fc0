// Topic names of one radar, relative to the node's namespace: a prefix and
// the radar number, for the system topics a suffix too.
#pragma once

#include <cstdio>
#include <string>

#include <ros/names.h>

namespace radar_common
{

// Published by the driver.
inline std::string pointsTopic(const std::string& n) { return "Radar_point_" + n; }
inline std::string trackTopic(const std::string& n) { return "Radar_track_" + n; }
inline std::string objectsTopic(const std::string& n) { return "Radar_od_" + n; }
inline std::string systemInfoTopic(const std::string& n) { return pointsTopic(n) + "_system_info"; }
inline std::string systemStateTopic(const std::string& n) { return pointsTopic(n) + "_system_state"; }
inline std::string systemStateNewTopic(const std::string& n) { return pointsTopic(n) + "_System_State"; }
inline std::string heatMapTopic(const std::string& n) { return "heatMap_" + n; }
inline std::string radarInfoTopic(const std::string& n) { return "radar_info_" + n; }
inline std::string gridTopic(const std::string& n) { return "occupiedGrid_" + n; }
inline std::string processStatusTopic(const std::string& n) { return "process_status_" + n; }
inline std::string alarmStatusTopic(const std::string& n) { return "alarm_status_" + n; }
inline std::string installInfoTopic(const std::string& n) { return "install_info_" + n; }
inline std::string rfStatusTopic(const std::string& n) { return "rf_status_" + n; }
inline std::string rawFramesTopic(const std::string& n) { return "radar_raw_" + n; }

// The point viewer's cloud, also written by the converter.
inline std::string targetCloudTopic(const std::string& n) { return "Target_Radar_" + n; }

// Empty when `topic` (built from the radar number) is a valid name, else
// why it is not.
inline std::string topicNameProblem(const std::string& topic)
{
  std::string problem;
  return ros::names::validate(topic, problem) ? std::string() : problem;
}

// Whether the radar number can end the topic name `topic` (which ends with
// it); if not, says so. The nodes stop on false.
inline bool radarNumFitsTopic(const std::string& radarNum, const std::string& topic)
{
  const std::string problem = topicNameProblem(topic);
  if (problem.empty()) return true;
  printf("radar_num \"%s\" cannot be part of a topic name (%s); stopping\n", radarNum.c_str(), problem.c_str());
  fflush(stdout);
  return false;
}

}  // namespace radar_common
