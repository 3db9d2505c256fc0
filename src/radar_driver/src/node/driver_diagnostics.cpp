#include "radar_driver/driver_diagnostics.h"

#include <chrono>

#include "radar_driver/kernel_reassembly.h"

namespace radar_driver
{
namespace
{

int64_t steadyNs()
{
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

HealthSettings settingsFor(const DriverParameters& params)
{
  HealthSettings s;
  s.radarNum = params.radar_num;
  s.lowestRate = params.freq_check[1];
  s.inputEndsNormally = !params.replay_file.empty();
  return s;
}

}  // namespace

DriverDiagnostics::DriverDiagnostics(ros::NodeHandle& nh, const ros::NodeHandle& privateNh,
                                     const DriverParameters& params, const ReceiveCounters& counters)
  : counters_(counters),
    monitor_(settingsFor(params), steadyNs()),
    updater_(nh, privateNh, privateNh.getNamespace())
{
  updater_.setHardwareID("radar " + params.radar_num);
  updater_.add("radar " + params.radar_num + " reception", this, &DriverDiagnostics::fill);
  // Often enough to notice silence within a tenth of a second; the updater
  // itself publishes once per "~diagnostic_period" (1 s).
  timer_ = nh.createWallTimer(ros::WallDuration(0.1), &DriverDiagnostics::tick, this);
}

void DriverDiagnostics::tick(const ros::WallTimerEvent&)
{
  const SilenceChange change = monitor_.checkSilence(takeSnapshot(counters_), steadyNs());
  if (change.kind == SilenceChange::Silent)
    ROS_WARN("%s", change.line.c_str());
  else if (change.kind == SilenceChange::Back)
    ROS_INFO("%s", change.line.c_str());
  updater_.update();
}

void DriverDiagnostics::fill(diagnostic_updater::DiagnosticStatusWrapper& status)
{
  CounterSnapshot now = takeSnapshot(counters_);
  const KernelReassembly kernel = readKernelReassembly();
  now.kernelReasmFails = kernel.fails;
  now.kernelReasmTimeouts = kernel.timeouts;
  const HealthReport report = monitor_.report(now, steadyNs());
  status.summary(static_cast<unsigned char>(report.level), report.message);
  for (const auto& value : report.values) status.add(value.first, value.second);
}

}  // namespace radar_driver
