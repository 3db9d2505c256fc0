// The node's health status on /diagnostics (one status per radar, hardware
// ID "radar N", about once a second) and the console lines when the radar
// goes silent and comes back. Runs on the thread that spins ROS; reads the
// receive thread's counters without locking. The status is named after the
// node of `privateNh` (in a manager, the nodelet's own name), which also
// holds "~diagnostic_period".
#pragma once

#include <diagnostic_updater/diagnostic_updater.h>
#include <ros/ros.h>

#include "radar_driver/driver_parameters.h"
#include "radar_driver/receive_counters.h"
#include "radar_driver/receive_health.h"

namespace radar_driver
{

class DriverDiagnostics
{
public:
  DriverDiagnostics(ros::NodeHandle& nh, const ros::NodeHandle& privateNh, const DriverParameters& params,
                    const ReceiveCounters& counters);

private:
  void tick(const ros::WallTimerEvent&);
  void fill(diagnostic_updater::DiagnosticStatusWrapper& status);

  const ReceiveCounters& counters_;
  HealthMonitor monitor_;
  diagnostic_updater::Updater updater_;
  ros::WallTimer timer_;
};

}  // namespace radar_driver
