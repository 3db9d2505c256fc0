// The driver's topic names, relative to its namespace.
#pragma once

#include <string>

#include "radar_driver/driver_parameters.h"

namespace radar_driver
{

// Empty for a topic the parameters switch off: the object topic follows
// od_sw, the heat map needs hm_sw 1, the raw frames raw_frames 1 (and not
// when the driver reads that topic itself).
struct DriverTopics
{
  std::string points, track, objects, systemInfo, systemState, systemStateNew, heatMap, rdInfo, grid,
      processStatus, alarmStatus, installInfo, rfStatus, raw;
};

DriverTopics driverTopics(const DriverParameters& params);

}  // namespace radar_driver
