// The example configuration files of radar_bringup (its config/ folder),
// found through the ROS package path of the sourced workspace.
#pragma once

#include <stdexcept>
#include <string>

#include <ros/package.h>

namespace radar_test_support
{

inline std::string bringupConfig(const std::string& file)
{
  const std::string package = ros::package::getPath("radar_bringup");
  if (package.empty()) throw std::runtime_error("radar_bringup is not on the ROS package path");
  return package + "/config/" + file;
}

}  // namespace radar_test_support
