// The node's health status on /diagnostics (one status per radar, hardware
// ID "radar N", about once a second) and the console lines when the radar
// goes silent and comes back. Runs on the thread that spins ROS; reads the
// receive thread's counters without locking (the refused senders behind a
// mutex). The status is named after the node of `privateNh` (in a manager,
// the nodelet's own name), which also holds "~diagnostic_period". With
// "radar_address", the senders refused for the first time are named on the
// console.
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
                    ReceiveCounters& counters);

private:
  void tick(const ros::WallTimerEvent&);
  void fill(diagnostic_updater::DiagnosticStatusWrapper& status);
  // One console warning naming the senders refused for the first time.
  void nameNewSenders();

  const std::string radarNum_;
  const std::string radarAddress_;
  ros::WallTime lastSendersNamed_;
  ReceiveCounters& counters_;
  HealthMonitor monitor_;
  diagnostic_updater::Updater updater_;
  ros::WallTimer timer_;
};

}  // namespace radar_driver
