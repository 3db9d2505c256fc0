// Parameter reading shared by the radar nodes.
#pragma once

#include <cstdio>
#include <iostream>
#include <string>

#include <ros/names.h>
#include <ros/node_handle.h>

namespace radar_common
{

// A text parameter; a number given where text is expected (radar_num 3 or
// localPort 9504 written without quotes in a launch file or as _radar_num:=3)
// is taken as its decimal text. Anything else leaves the fallback, with a line
// saying so.
inline void textParam(ros::NodeHandle& nh, const std::string& name, std::string& value, const std::string& fallback)
{
  XmlRpc::XmlRpcValue raw;
  value = fallback;
  if (!nh.getParam(name, raw)) return;
  switch (raw.getType())
  {
    case XmlRpc::XmlRpcValue::TypeString: value = static_cast<std::string>(raw); break;
    case XmlRpc::XmlRpcValue::TypeInt: value = std::to_string(static_cast<int>(raw)); break;
    default:
      std::cout << "parameter " << nh.resolveName(name) << " is not text; using \"" << fallback << "\"" << std::endl;
  }
}

// Whether the radar number can end the topic name `topic` (which ends with
// it); if not, says so. The viewers stop on false.
inline bool radarNumFitsTopic(const std::string& radarNum, const std::string& topic)
{
  std::string nameError;
  if (ros::names::validate(topic, nameError)) return true;
  printf("radar_num \"%s\" cannot be part of a topic name (%s); stopping\n", radarNum.c_str(), nameError.c_str());
  fflush(stdout);
  return false;
}

}  // namespace radar_common
